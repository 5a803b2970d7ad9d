// Share access lists read through the storage system's command line.
#include "wbembrismi/cli.h"

#include <cctype>
#include <cstring>

#include "facts_internal.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"

using wbr::facts::Elem;
using wbr::facts::Text;

namespace {

// The name goes to the command as an argument only when it cannot be read
// as an option or split into several: a listed share without blanks,
// control characters or a leading '-'.
bool safe_share_argument(const char* name, WSIList* shares) noexcept {
  if (name == nullptr || name[0] == '-' || findShareInfoInList(shares, name) == nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isspace(c) || std::iscntrl(c)) return false;
  }
  return true;
}

bool ascii_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Builds "system-cli" > "args" > "arg"...; NULL with the step's text in
// the status when a step fails.
Elem cli_request(const char* share, BRISMStatus* status) noexcept {
  Elem input(createElement("system-cli"));
  if (!input) {
    setBRISMStatus(status, 0, "Unable to create cli input element");
    return Elem();
  }
  Elem args(createElement("args"));
  if (!args) {
    setBRISMStatus(status, 0, "Unable to create cli args element");
    return Elem();
  }
  if (addStringElement(args.get(), "arg", "cifs") == nullptr) {
    setBRISMStatus(status, 0, "Unable to add cifs argument");
    return Elem();
  }
  if (addStringElement(args.get(), "arg", "shares") == nullptr) {
    setBRISMStatus(status, 0, "Unable to add shares argument");
    return Elem();
  }
  if (share != nullptr && addStringElement(args.get(), "arg", share) == nullptr) {
    setBRISMStatus(status, 0, "Unable to add shares filter argument");
    return Elem();
  }
  if (addChildElement(input.get(), args.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to add arguments to input");
    return Elem();
  }
  args.release();  // the input owns it now
  return input;
}

// One access line (it begins with white space) of the current share.
// Returns false when the parse must end.
bool access_line(char* line, ShareInfo* share, BRISMStatus* status) noexcept {
  char* slash = std::strchr(line, '/');
  if (slash == nullptr) return true;
  *slash = '\0';
  char* user_field = trimWhitespace(line);
  char* access = trimWhitespace(slash + 1);
  if (*access == '\0' || !ascii_alnum(*user_field)) return true;
  char* user_raw = nullptr;
  char* domain_raw = nullptr;
  parseACLUserName(user_field, &user_raw, &domain_raw, status);
  Text user(user_raw), domain(domain_raw);
  if (checkStatus(status)) return false;
  addACLToShareInfo(share, user.get(), domain.get(), access, status);
  return !checkStatus(status);
}

}  // namespace

extern "C" {

void processACLCliResult(char* text, WSIList* shareList, BRISMStatus* status) noexcept {
  if (text == nullptr) return;
  ShareInfo* current = nullptr;
  int seen = 0;
  char* rest = text;
  while (*rest != '\0') {
    char* line = rest;
    char* end = std::strchr(line, '\n');
    if (end != nullptr) {
      *end = '\0';
      rest = end + 1;
    } else {
      rest = line + std::strlen(line);
    }
    if (*line == '\0') continue;
    if (++seen <= 2) continue;  // the heading and its underline
    if (!std::isspace(static_cast<unsigned char>(*line))) {
      if (line[std::strspn(line, "/")] == '\0') return;  // the closing rule
      if (char* slash = std::strchr(line, '/'); slash != nullptr) *slash = '\0';
      current = findShareInfoInList(shareList, trimWhitespace(line));
      if (current == nullptr) return;
      continue;
    }
    if (current == nullptr) {
      setBRISMStatus(status, 0, "Malformed cifs shares input");
      return;
    }
    if (!access_line(line, current, status)) return;
  }
}

void getShareACLInfoCLI(BRISMStatus* status, const char* shareName, WSIList* shareList, Filer* filer) noexcept {
  const char* argument = safe_share_argument(shareName, shareList) ? shareName : nullptr;
  Elem request = cli_request(argument, status);
  if (!request) return;
  VqServerInfo* connection = filer != nullptr ? filer->connection : nullptr;
  Elem reply = wbr::facts::send(connection, request.get());
  request.reset();
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection);
    return;
  }
  const char* output = getStringElement(reply.get(), "cli-output");
  if (output == nullptr) return;
  Text copy(wsistrdup(output));
  if (!copy) {
    setBRISMStatusMemory(status);
    return;
  }
  processACLCliResult(copy.get(), shareList, status);
}

}  // extern "C"

/* Compiled as C11: every public header must be valid C, and the library
   callable from C through the shared object. */
#include "wbembrismi/wbembrismi.h"

#include <stdio.h>
#include <string.h>

static int failures;
/* A failed check prints its place and text and counts, but does not stop the run. That is why many
   conditions test a pointer for null with && before they read through it. The do/while (0) makes
   the macro a single statement. */
#define CHECK(cond)                                        \
  do {                                                     \
    if (!(cond)) {                                         \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                          \
    }                                                      \
  } while (0)

int main(void) {
  stab *t = stab_new("Key", "value", NULL);
  CHECK(t != NULL);
  CHECK(stab_add(t, "other", "x") == 0);
  /* The key was stored as "Key" and is found as "KEY": lookup ignores case. */
  CHECK(strcmp(stab_get(t, "KEY"), "value") == 0);
  stab_delete(t);

  char *s = str_sprintf("%d-%s", 42, "text");
  CHECK(s != NULL && strcmp(s, "42-text") == 0);
  pool_free(pool_default(), s);

  char *b = base64_encode("Aladdin:open sesame");
  CHECK(b != NULL && strcmp(b, "QWxhZGRpbjpvcGVuIHNlc2FtZQ==") == 0);
  pool_free(pool_default(), b);

  vq_elem *e = vq_elem_new("system-get-version");
  CHECK(e != NULL);
  CHECK(vq_child_add_string(e, "volume", "vol0") != NULL);
  char *buf = NULL;
  size_t used = 0;
  /* buf starts null and used at 0, so the call allocates the buffer itself; it is returned with
     vq_free, not to the pool. */
  CHECK(vq_elem_sprintf_compact(&buf, &used, e) == 1);
  CHECK(buf != NULL && strstr(buf, "<volume>vol0</volume>") != NULL);
  vq_free(buf);
  vq_elem_free(e);

  BRISMStatus st = BRISM_STATUS_INIT;
  setBRISMStatus(&st, 0, "from C");
  CHECK(checkStatus(&st) == 1 && strcmp(st.message, "from C") == 0);
  clearBRISMStatus(&st);
  CHECK(checkStatus(&st) == 0 && st.message == NULL);
  char *copy = wsistrdup("quoril");
  CHECK(copy != NULL && strcmp(copy, "quoril") == 0);
  wsifree(copy);

  WSIList *l = WSIList_new();
  int v = 7;
  CHECK(l != NULL && WSIList_append(l, &v) == 1);
  /* The list holds the address it was given, not a copy of the int. v lives on the stack, so the
     list is freed with a null callback. */
  CHECK(WSIList_getLength(l) == 1 && WSIList_getElement(WSIList_getFirst(l)) == &v);
  WSIList_free(l, NULL);

  char *wwn = getWWNfromMACAddress("50:0a:09:81");
  CHECK(wwn != NULL && strcmp(wwn, "500A0981") == 0);
  wsifree(wwn);
  ShareInfo *share = newShareInfo("data", "/vol/vol1/data", BRISM_SHARE_CIFS);
  ShareInfo *share_copy = copyShareInfo(share);
  CHECK(share_copy != NULL && strcmp(share_copy->path, "/vol/vol1/data") == 0);
  CHECK(share_copy != NULL && WSIList_isEmpty(share_copy->aclList));
  freeShareInfo(share);
  freeShareInfo(share_copy);
  CHECK(gAceRead[0] == 2 && strcmp(gSpareIncludeFilter[0], "spare") == 0);

  ParsedURI *uri = NULL;
  char msg[64];
  CHECK(parseURI("//h:5988/root/cimv2:C.Name=\"v\"", &uri, msg, (int)sizeof msg) == 1);
  CHECK(uri != NULL && uri->port == 5988 && strcmp(getURIKeyValue(uri, "name"), "v") == 0);
  freeURI(uri);

  /* An array, not a pointer to a literal, because encoding and decoding rewrite the text in place. */
  char line[] = "S1:h:u:0:80:0:pw:0";
  basicEncode(line);
  CHECK(strcmp(line, "S1:h:u:0:80:0:pw:0") != 0);
  basicDecode(line);
  CHECK(strcmp(line, "S1:h:u:0:80:0:pw:0") == 0);

  /* The whole program counts as one test: two failed checks still print "0 passed, 1 failed" and
     exit with 1. */
  printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
  return failures != 0;
}

/* Base64 with the standard alphabet of RFC 4648 ("A"-"Z", "a"-"z", "0"-"9",
   "+", "/") and "=" padding; no line breaks are produced or accepted. The
   decoder reads only the leading run of alphabet characters: the padding,
   white space or the terminator end it.

   The re-entrant option parser qorl_getopt keeps its state in a caller-owned
   getopt_state record. It parses one option per call, stops at the first
   argument that is not an option (arguments are never reordered), consumes
   "--", returns '+' for an argument beginning with '+' (the rest in optarg)
   and '?' for an unknown option or a missing argument, and prints nothing.

   base64_encode and base64_decode return new blocks on the default pool,
   freed with pool_free(pool_default(), p); NULL when out of memory. No
   shared state. */
#ifndef WBEMBRISMI_BASE64_H
#define WBEMBRISMI_BASE64_H

#include <stddef.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* New text holding the encoding of the bytes of a NUL-terminated text:
   (n + 2) / 3 * 4 characters. */
WBEMBRISMI_EXPORT char *base64_encode(const char *text) WBEMBRISMI_NOEXCEPT;
/* (n + 2) / 3 * 4 + 1: the buffer size for encoding n bytes, terminator
   included. */
WBEMBRISMI_EXPORT size_t base64_encode_len(size_t n) WBEMBRISMI_NOEXCEPT;
/* Writes the encoding of count bytes and a terminator into out (at least
   base64_encode_len(count) bytes); returns the characters written plus 1. */
WBEMBRISMI_EXPORT size_t base64_encode_binary(char *out, const void *bytes,
                                              size_t count) WBEMBRISMI_NOEXCEPT;

/* New NUL-terminated buffer with the decoded bytes. */
WBEMBRISMI_EXPORT char *base64_decode(const char *text) WBEMBRISMI_NOEXCEPT;
/* 3 * ((k + 3) / 4) + 1 for a text whose leading run of alphabet characters
   has k characters: enough for the decoded bytes and a terminator. */
WBEMBRISMI_EXPORT size_t base64_decode_len(const char *text) WBEMBRISMI_NOEXCEPT;
/* Decodes the leading run of alphabet characters into out (at least
   base64_decode_len(text) - 1 bytes); writes no terminator; returns the
   number of bytes written. */
WBEMBRISMI_EXPORT size_t base64_decode_binary(void *out, const char *text) WBEMBRISMI_NOEXCEPT;

#define GETOPT_STATE_MAGIC 0x04030201

/* Option-parser state. A record whose magic is not GETOPT_STATE_MAGIC is
   initialised at its next use. */
typedef struct getopt_state {
  unsigned int magic;
  int position; /* next option character in the current argument (1: after '-') */
  int flag;     /* 1 once initialised */
  int optind;   /* next argument to examine (1 skips the program name) */
  int optopt;   /* option character last examined */
  char *optarg; /* the current option's argument (or the text after '+'), else NULL */
} getopt_state;

/* Initialises the record (magic, position 1, flag 1, optind 1, optopt 0,
   optarg NULL) and returns it. */
WBEMBRISMI_EXPORT getopt_state *getopt_init(getopt_state *state) WBEMBRISMI_NOEXCEPT;

/* The next option character of argv (options: letters, a ':' after a letter
   that takes an argument, attached "-e1" or separate "-e 1"); '+' for an
   argument beginning with '+'; '?' for an unknown option (optopt holds it)
   or a missing argument (optind then equals argc); -1 at the end of the
   options: at argc, at an argument not beginning with '-' or '+', at a lone
   "-" or "+", and after consuming "--". */
WBEMBRISMI_EXPORT int qorl_getopt(int argc, char *const argv[], const char *options,
                                  getopt_state *state) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

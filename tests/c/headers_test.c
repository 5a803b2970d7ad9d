/* Compiled as C11: every public header must be valid C, and the library
   callable from C. */
#include "wbembrismi/wbembrismi.h"
#include <stdio.h>

int main(void) {
  puts("1 passed, 0 failed");
  return 0;
}

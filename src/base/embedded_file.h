// Files built into the program: QUILLO_EMBED(symbol, "path") at namespace
// scope places the file's bytes (read when the program is built; the path is
// given to the assembler as it stands) in read-only data as
//   extern "C" const unsigned char symbol_data[], symbol_end[];
// with one 0 byte after the end, so that a text can be read as a C string.
#pragma once

#define QUILLO_EMBED(symbol, path)         \
  asm(".section .rodata\n"                 \
      ".balign 16\n"                       \
      ".global " #symbol "_data\n" #symbol \
      "_data:\n"                           \
      ".incbin \"" path                    \
      "\"\n"                               \
      ".global " #symbol "_end\n" #symbol  \
      "_end:\n"                            \
      ".byte 0\n"                          \
      ".previous\n");

#!/usr/bin/env bash
# The boundary between program and display module, read from their dynamic
# symbol tables: the module exports its entry point alone and takes every
# other symbol from the system's libraries it names; the program exports
# none of its own symbols (only copies of the C++ runtime's, templates of
# the standard library that a build without optimisation keeps out of line
# among them, and, in a sanitizer build, the sanitizers' runtime's, which
# their libraries may bind to).
# Usage: module_symbols.sh PROGRAM MODULE
set -euo pipefail
program=$1
module=$2
failed=0

# Names only, without version tags.
names() { awk '{print $NF}' | sed 's/@.*//' | sort -u; }

# What the linker itself defines in every shared object and program.
linker_made='^(__bss_start|_edata|_end|_IO_stdin_used)$'

exports=$(nm -D --defined-only "$module" | names | grep -vE "$linker_made" || true)
if [ "$exports" != TrevoxOpenDisplayModule ]; then
  echo "the module exports more or other than its entry point:"
  echo "$exports"
  failed=1
fi

libraries=$(ldd "$module" | awk '$2 == "=>" && $3 ~ /^\// {print $3}')
provided=$(for library in $libraries; do nm -D --defined-only "$library"; done | names)
needed=$(nm -D --undefined-only "$module" | awk '$1 == "U"' | names)
missing=$(comm -23 <(echo "$needed") <(echo "$provided"))
if [ -n "$missing" ]; then
  echo "the module needs symbols that no library it names defines:"
  echo "$missing" | c++filt
  failed=1
fi
if [ -z "$needed" ] || [ -z "$provided" ]; then
  echo "no symbols read from the module or its libraries"
  failed=1
fi

own=$(nm -D --defined-only "$program" | names | c++filt |
      grep -vE "$linker_made" | grep -vE '^(([^ (]+ )?std::|vtable for std::|typeinfo( name)? for std::|VTT for std::|__(asan|ubsan|lsan)_)' || true)
if [ -n "$own" ]; then
  echo "the program exports symbols of its own:"
  echo "$own"
  failed=1
fi

exit $failed

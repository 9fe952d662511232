// What the SQL Server driver's classes take from the entry layer, for a
// test binary that is no driver: a module name and no dialogs.
#include "entry/entry.h"

void entryGetDllName(unsigned char* buffer, uint32_t size) {
  static const char name[] = "libkvsqlsrvstandin.so";
  if (size == 0) return;
  uint32_t i = 0;
  for (; i + 1 < size && name[i]; ++i) buffer[i] = static_cast<unsigned char>(name[i]);
  buffer[i] = 0;
}

int entryModalDialog(KvWindow*, uint16_t, KvDialogProc, intptr_t) { return 1; }

// The Parse Table dialog's request; the dialog itself is reached from the
// Define Table dialog's Parse button (txt_dialogs.h).
#pragma once

#include "drivers/text/schema/txt_ini.h"

#include <string>
#include <vector>

class KvWindow;

struct TxtParseRequest {
  std::string directory;
  std::string file;
  bool firstLineNames = false;
  // In: the line shown (empty: the file's first line in brackets); out
  // after OK: the line the columns were cut from.
  std::string parseLine;
  std::vector<TxtColumnDef> columns;  // after OK
  intptr_t result = 0;
};

// Runs the dialog; 0 when it ran (request->result says how it ended).
int txtParseTable(KvWindow* owner, TxtParseRequest* request);

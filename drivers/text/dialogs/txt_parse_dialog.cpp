// The Parse Table dialog: a fixed-width table's columns marked by brackets
// on a line of its file, "[NAME][CITY      ][ZIP  ]", each bracket pair one
// VARCHAR column at the position of its text in the line.
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialog_support.h"
#include "drivers/text/dialogs/txt_dialogs.h"
#include "drivers/text/dialogs/txt_parse_dialog.h"

#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"
#include "util/charsets/charset.h"
#include "util/os/bos.h"
#include "util/os/win_util.h"

#include <cstdio>

namespace {

// The most bytes of a file's first line the dialog shows: far beyond any
// line a user brackets by hand, and within what a column can reach.
constexpr uint32_t lineMaxBytes = 65536;

// The file's first line: up to its LF, CR left out, a double-byte character
// kept whole. Fails with the OS layer's message.
KvStatus readFirstLine(const std::string& directory, const std::string& file, std::string* line) {
  line->clear();
  unsigned char path[bosPathBytes];
  if (bosJoinPath(path, kvU(directory.c_str()), kvU(file.c_str())) != kvSuccess) return kvFailure;
  int handle = 0;
  if (bosFileOpen(path, 0, &handle) != kvSuccess) return kvFailure;
  unsigned char chunk[1024];
  KvStatus status = kvSuccess;
  bool pendingTrail = false;
  // The line is capped at lineMaxBytes, so a file with no LF stops there instead of being read
  // whole.
  for (int64_t offset = 0; line->size() < lineMaxBytes;) {
    uint32_t got = 0;
    // A read error or end of file ends the line. A read error is also kept as the result.
    if ((status = bosFileRead(handle, offset, chunk, sizeof(chunk), &got)) != kvSuccess || got == 0) break;
    offset += got;
    uint32_t i = 0;
    for (; i < got && line->size() < lineMaxBytes; ++i) {
      const unsigned char c = chunk[i];
      // The byte after a lead byte is always kept, even when its value is LF or CR. pendingTrail
      // survives across chunks, so a character split across two 1024-byte reads stays whole.
      if (pendingTrail) {
        line->push_back(char(c));
        pendingTrail = false;
      } else if (c == '\n') {
        break;
      } else if (c != '\r') {
        line->push_back(char(c));
        pendingTrail = kvIsDbcsLeadByte(c) != 0;
      }
    }
    // i < got means the inner loop stopped on an LF or at the cap, so reading ends. Otherwise the
    // whole chunk was used and the next one is read.
    if (i < got) break;
  }
  // A close failure is reported only when reading succeeded, so an earlier read error is not
  // replaced.
  if (bosFileClose(handle) != kvSuccess && status == kvSuccess) status = kvFailure;
  return status;
}

KvStatus initParseDialog(KvWindow* dialog, TxtParseRequest* request) {
  // The request becomes the window's pointer, which is how parseDialogProc finds it on later
  // commands.
  if (kvSetWinPointer(dialog, request) != kvSuccess) return kvFailure;
  kvIgnoreStatus(winCenterBox(dialog));
  if (request->parseLine.empty()) {
    std::string line;
    // The error list is created before the read, so the OS layer's failure message lands here and
    // can be shown.
    TxtDialogErrors errors;
    if (readFirstLine(request->directory, request->file, &line) != kvSuccess)
      txtTell(dialog, errors.text(), strTxtParseLine, kvMbOk | kvMbIconExclamation);
    // The whole first line is bracketed as one column to start from. After a read failure this is
    // just "[]".
    request->parseLine = "[" + line + "]";
  }
  if (kvSetDlgItemText(dialog, txtParseLineEdit, kvU(request->parseLine.c_str())) != kvSuccess) return kvFailure;
  kvSetFocus(kvGetDlgItem(dialog, txtParseLineEdit));
  return kvSuccess;
}

// OK: the line must cut into columns whose names KVTXT.INI can hold.
bool acceptLine(KvWindow* dialog, TxtParseRequest* request) {
  const std::string line = txtControlText(dialog, txtParseLineEdit);
  std::vector<TxtColumnDef> columns;
  uint16_t problem = 0;
  if (txtParseLine(line, request->firstLineNames, &columns, &problem) != kvSuccess) {
    // problem is a string id, so the message comes from the string table with no values filled in.
    txtAsk(dialog, problem, strTxtParseLine, kvMbOk | kvMbIconAsterisk);
    return false;
  }
  for (const TxtColumnDef& column : columns) {
    // Created before each check so that check's rejection message can be read back and shown.
    TxtDialogErrors errors;
    if (txtCheckColumnName(column.name) != kvSuccess) {
      txtTell(dialog, errors.text(), strTxtParseLine, kvMbOk | kvMbIconAsterisk);
      return false;
    }
    // KVTXT.INI holds no empty column, and none wider than a value.
    if (column.length == 0 || column.length > txtMaxColumnBytes) {
      const std::string label = "The width of " + column.name;
      txtTellOutOfRange(dialog, label.c_str(), 1, txtMaxColumnBytes, strTxtParseLine);
      return false;
    }
  }
  // The request changes only after every column passes, so a rejected OK leaves it untouched.
  request->parseLine = line;
  request->columns = columns;
  return true;
}

intptr_t parseDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    if (initParseDialog(dialog, reinterpret_cast<TxtParseRequest*>(lParam)) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 0;
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<TxtParseRequest*>(kvGetWinPointer(dialog));
  if (!request) return 0;
  // The command id is the low 16 bits of wParam.
  switch (uint16_t(wParam & 0xFFFF)) {
    case kvIdOkButton:
      if (!acceptLine(dialog, request)) return 1;
      request->result = kvIdOkButton;
      kvIgnoreStatus(kvEndDialog(dialog, kvIdOkButton));
      return 1;
    case kvIdCancelButton:
      request->result = kvIdCancelButton;
      kvIgnoreStatus(kvEndDialog(dialog, kvIdCancelButton));
      return 1;
    // Help is handled by doing nothing.
    case txtHelpButton:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

KvStatus txtParseLine(const std::string& line, bool namesFromLine, std::vector<TxtColumnDef>* columns,
                      uint16_t* problem) {
  columns->clear();
  const unsigned char* p = kvU(line.c_str());
  const unsigned char* end = p + line.size();
  uint32_t count = 0, start = 0;
  bool inField = false;
  std::string text;
  while (p < end) {
    const uint32_t bytes = kvCharBytes(p, end);
    // Only single-byte brackets count, so a trail byte that happens to equal '[' or ']' is not
    // taken for one.
    if (bytes == 1 && *p == '[') {
      if (inField) {
        *problem = strTxtParseNested;
        return kvFailure;
      }
      inField = true;
      // count leaves out brackets. For "[NAME][CITY  ]", NAME gets offset 0 and length 4, and CITY
      // gets offset 4 and length 6.
      start = count;
      text.clear();
    } else if (bytes == 1 && *p == ']') {
      if (!inField) {
        *problem = strTxtParseStray;
        return kvFailure;
      }
      inField = false;
      TxtColumnDef column;
      // KVTXT.INI gives names back without their outer blanks.
      if (text.size() > txtMaxNameBytes) text.resize(txtMaxNameBytes);
      const size_t last = text.find_last_not_of(' ');
      text.resize(last == std::string::npos ? 0 : last + 1);
      text.erase(0, text.find_first_not_of(' '));
      if (namesFromLine && !text.empty()) {
        kvUpperText(kvU(&text[0]), uint32_t(text.size()));
        column.name = text;
      } else {
        // n is the column's position among all columns, so the third column is FIELD_3 even if the
        // first two took names from the line.
        column.name = "FIELD_" + std::to_string(columns->size() + 1);
      }
      column.type = 'V';
      column.offset = start;
      column.length = count - start;
      column.precision = column.length;
      columns->push_back(column);
    } else {
      count += bytes;
      if (inField) text.append(reinterpret_cast<const char*>(p), bytes);
    }
    p += bytes;
  }
  // A bracket still open at the end of the line fails.
  if (inField) {
    *problem = strTxtParseOpen;
    return kvFailure;
  }
  return kvSuccess;
}

int txtParseTable(KvWindow* owner, TxtParseRequest* request) {
  // result is reset, so when the dialog cannot be shown it reads 0, not the result of an earlier
  // run.
  request->result = 0;
  return txtModalDialog(owner, txtParseDialogId, parseDialogProc, reinterpret_cast<intptr_t>(request));
}

// The Define Table dialog: a table's KVTXT.INI definition written by hand,
// guessed from its file, or cut from a line of a fixed-width file by the
// Parse Table dialog.
//
// The dialog edits a copy of the definition in its request; OK writes it
// into KVTXT.INI in one update that also removes the definition the file
// had (and any other of the same table name), so that a write that fails
// leaves the old definition in place. The dialog then stays open.
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialog_support.h"
#include "drivers/text/dialogs/txt_dialogs.h"
#include "drivers/text/dialogs/txt_parse_dialog.h"

#include "drivers/text/table/txt_table.h"
#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"
#include "util/os/win_util.h"

#include <cstdio>

namespace {

// The table type combo box lists its types in this order.
const uint32_t comboTableTypes[] = {txtTableComma, txtTableTab, txtTableFixed, txtTableCharacter};
const uint16_t comboTableNames[] = {strTxtTypeComma, strTxtTypeTab, strTxtTypeFixed, strTxtTypeCharacter};
// The column type combo box, and the type letters of its items.
const char* const columnTypeNames[] = {"Varchar", "Numeric", "Date"};
const char columnTypeLetters[] = {'V', 'N', 'D'};
const char* const masks[] = {"m/d/yy",          "m/d/yyyy",        "mm/dd/yy",         "mm/dd/yyyy",
                             "yy/m/d",          "yyyy/m/d",        "yy/mm/dd",         "yyyy/mm/dd",
                             "Mmm d yyyy",      "Mmm dd yyyy",     "Mmmm dd yyyy",     "Ddd Mmm d yyyy",
                             "Ddd Mmm dd yyyy", "Ddd Mmmm dd yyyy", "Dddd Mmm d yyyy", "Dddd Mmm dd yyyy",
                             "Dddd Mmmm dd yyyy"};

// Text limits of the edit controls: a table or column name as long as
// KVTXT.INI keeps one, one delimiter character, and numbers as wide as
// their largest values.
struct Limit {
  uint16_t control;
  uint32_t chars;
};
const Limit limits[] = {{txtDefineTableName, txtMaxNameBytes}, {txtDefineName, txtMaxNameBytes},
                        {txtDefineDelimiter, 1},               {txtDefinePrecision, 5},
                        {txtDefineScale, 2},                   {txtDefineLength, 5},
                        {txtDefineOffset, 7}};

// NUMERIC columns hold what a double holds exactly.
constexpr uint32_t numericMaxPrecision = 15;

uint32_t tableTypeShown(KvWindow* dialog) {
  const int32_t i = kvGetListSelection(kvGetDlgItem(dialog, txtDefineTableType));
  return i >= 0 && i < 4 ? comboTableTypes[i] : uint32_t(txtTableComma);
}

char columnTypeShown(KvWindow* dialog) {
  const int32_t i = kvGetListSelection(kvGetDlgItem(dialog, txtDefineType));
  return i >= 0 && i < 3 ? columnTypeLetters[i] : 'V';
}

void enable(KvWindow* dialog, uint16_t id, bool on) { kvEnableWindow(kvGetDlgItem(dialog, id), on ? 1 : 0); }

void setText(KvWindow* dialog, uint16_t id, const std::string& text) {
  kvIgnoreStatus(kvSetDlgItemText(dialog, id, kvU(text.c_str())));
}

// Controls that only some table types use.
void showTableType(KvWindow* dialog) {
  const uint32_t type = tableTypeShown(dialog);
  enable(dialog, txtDefineDelimiter, type == txtTableCharacter);
  enable(dialog, txtDefineDelimiterLabel, type == txtTableCharacter);
  const bool fixed = type == txtTableFixed;
  setText(dialog, txtDefineGuessParse, txtString(fixed ? strTxtParseButton : strTxtGuessButton));
  for (uint16_t id : {txtDefineLength, txtDefineLengthLabel, txtDefineOffset, txtDefineOffsetLabel})
    enable(dialog, id, fixed);
}

// Controls that only some column types use: the scale for Numeric, the
// mask (in place of the precision) for Date.
void showColumnType(KvWindow* dialog) {
  const char type = columnTypeShown(dialog);
  enable(dialog, txtDefineScale, type == 'N');
  enable(dialog, txtDefineScaleLabel, type == 'N');
  enable(dialog, txtDefinePrecision, type != 'D');
  enable(dialog, txtDefinePrecisionLabel, type != 'D');
  if (type != 'D') kvIgnoreStatus(kvSetListSelection(kvGetDlgItem(dialog, txtDefineMask), -1));
  enable(dialog, txtDefineMask, type == 'D');
  enable(dialog, txtDefineMaskLabel, type == 'D');
}

// The fields of the selected column, or empty fields for none.
void showColumn(KvWindow* dialog, const TxtDefineInfo* info) {
  const int32_t i = info->selection;
  KvWindow* types = kvGetDlgItem(dialog, txtDefineType);
  KvWindow* mask = kvGetDlgItem(dialog, txtDefineMask);
  if (i < 0 || size_t(i) >= info->def.columns.size()) {
    for (uint16_t id : {txtDefineName, txtDefinePrecision, txtDefineScale, txtDefineLength, txtDefineOffset})
      setText(dialog, id, "");
    kvIgnoreStatus(kvSetListSelection(mask, -1));
    showColumnType(dialog);
    return;
  }
  const TxtColumnDef& column = info->def.columns[size_t(i)];
  setText(dialog, txtDefineName, column.name);
  const int32_t typeIndex = column.type == 'N' ? 1 : column.type == 'D' ? 2 : 0;
  kvIgnoreStatus(kvSetListSelection(types, typeIndex));
  showColumnType(dialog);
  if (column.type == 'D') {
    unsigned char text[256];
    text[0] = 0;
    TxtDialogErrors errors;
    kvIgnoreStatus(txtMaskToText(column.mask, text, sizeof(text)));
    kvIgnoreStatus(kvSetWindowText(mask, text));
  }
  setText(dialog, txtDefinePrecision, std::to_string(column.precision));
  setText(dialog, txtDefineScale, std::to_string(column.scale));
  setText(dialog, txtDefineLength, std::to_string(column.length));
  setText(dialog, txtDefineOffset, std::to_string(column.offset));
}

void select(KvWindow* dialog, TxtDefineInfo* info, int32_t index) {
  info->selection = index;
  kvIgnoreStatus(kvSetListSelection(kvGetDlgItem(dialog, txtDefineColumns), index));
  showColumn(dialog, info);
}

// The column list box shows the column list's names.
KvStatus fillColumnList(KvWindow* dialog, TxtDefineInfo* info) {
  KvWindow* list = kvGetDlgItem(dialog, txtDefineColumns);
  kvResetList(list);
  for (const TxtColumnDef& column : info->def.columns)
    if (kvAddListItem(list, kvU(column.name.c_str())) < 0) return kvFailure;
  return kvSuccess;
}

KvStatus initDefineDialog(KvWindow* dialog, TxtDefineInfo* info) {
  if (kvSetWinPointer(dialog, info) != kvSuccess) return kvFailure;
  kvIgnoreStatus(winCenterBox(dialog));
  KvWindow* tableTypes = kvGetDlgItem(dialog, txtDefineTableType);
  for (uint16_t id : comboTableNames)
    if (kvAddListItem(tableTypes, kvU(txtString(id))) < 0) return kvFailure;
  KvWindow* columnTypes = kvGetDlgItem(dialog, txtDefineType);
  for (const char* name : columnTypeNames)
    if (kvAddListItem(columnTypes, kvU(name)) < 0) return kvFailure;
  KvWindow* maskList = kvGetDlgItem(dialog, txtDefineMask);
  for (const char* mask : masks)
    if (kvAddListItem(maskList, kvU(mask)) < 0) return kvFailure;
  for (const Limit& limit : limits)
    if (kvSetTextLimit(kvGetDlgItem(dialog, limit.control), limit.chars) != kvSuccess) return kvFailure;
  if (kvSetListSelection(tableTypes, 0) != kvSuccess || kvSetListSelection(columnTypes, 0) != kvSuccess)
    return kvFailure;
  setText(dialog, txtDefineDirectory, info->directory);
  setText(dialog, txtDefineFile, info->file);

  // The file's definition, when KVTXT.INI has one, is what the user edits.
  info->def = TxtTableDef();
  info->def.file = info->file;
  info->selection = -1;
  {
    TxtDialogErrors errors;
    TxtIni ini;
    std::string section;
    TxtTableDef def;
    if (ini.open(kvU(info->directory.c_str())) != kvSuccess || ini.findTable(kvU(info->file.c_str()), &section) != kvSuccess ||
        (!section.empty() && ini.readTable(section, &def) != kvSuccess)) {
      // A definition that cannot be read is shown empty; OK replaces it.
      txtTell(dialog, errors.text(), strTxtDefineTable, kvMbOk | kvMbIconExclamation);
    } else if (!section.empty()) {
      def.file = info->file;
      info->def = def;
      setText(dialog, txtDefineTableName, section);
      for (int32_t i = 0; i < 4; ++i)
        if (comboTableTypes[i] == def.tableType) kvIgnoreStatus(kvSetListSelection(tableTypes, i));
      kvIgnoreStatus(kvCheckDlgButton(dialog, txtDefineFirstLineNames, def.firstLineNames ? kvChecked : kvUnchecked));
      if (def.tableType == txtTableCharacter) setText(dialog, txtDefineDelimiter, std::string(1, char(def.delimiter)));
      kvIgnoreStatus(kvCheckDlgButton(dialog, txtDefineOem, def.oem ? kvChecked : kvUnchecked));
    }
  }
  if (fillColumnList(dialog, info) != kvSuccess) return kvFailure;
  showTableType(dialog);
  showColumn(dialog, info);
  kvSetFocus(kvGetDlgItem(dialog, txtDefineTableName));
  return kvSuccess;
}

// The column the fields describe, checked; false after telling the user
// what is wrong. skip: the column being modified (-1 for none), which the
// name may equal.
bool columnFromFields(KvWindow* dialog, const TxtDefineInfo* info, int32_t skip, TxtColumnDef* column) {
  const uint16_t title = skip < 0 ? strTxtAddColumn : strTxtModifyColumn;
  std::string name = txtControlText(dialog, txtDefineName);
  const size_t last = name.find_last_not_of(" \t");
  name.resize(last == std::string::npos ? 0 : last + 1);
  name.erase(0, name.find_first_not_of(" \t"));
  if (name.empty()) {
    name = "FIELD_" + std::to_string(info->def.columns.size() + 1);
    setText(dialog, txtDefineName, name);
  }
  for (size_t i = 0; i < info->def.columns.size(); ++i) {
    if (int32_t(i) != skip && info->def.columns[i].name == name) {
      txtAsk(dialog, strTxtColumnExists, strTxtAddColumn, kvMbOk | kvMbIconExclamation);
      return false;
    }
  }
  {
    TxtDialogErrors errors;
    if (txtCheckColumnName(name) != kvSuccess) {
      txtTell(dialog, errors.text(), title, kvMbOk | kvMbIconExclamation);
      return false;
    }
  }
  column->name = name;
  column->type = columnTypeShown(dialog);
  column->scale = 0;
  column->mask[0] = 0;
  uint32_t precision = 0, scale = 0;
  if (column->type == 'D') {
    const std::string maskText = txtControlText(dialog, txtDefineMask);
    if (maskText.empty()) {
      txtAsk(dialog, strTxtNoMask, strTxtDateMask, kvMbOk | kvMbIconExclamation);
      return false;
    }
    TxtDialogErrors errors;
    if (txtCompileMask(kvU(maskText.c_str()), column->mask) != kvSuccess) {
      txtAsk(dialog, strTxtBadMask, strTxtDateMask, kvMbOk | kvMbIconExclamation);
      return false;
    }
    precision = 10;
  } else {
    const uint32_t highest = column->type == 'N' ? numericMaxPrecision : txtMaxColumnBytes;
    if (!txtReadNumber(dialog, txtDefinePrecision, "Precision", 0, highest, 0, title, &precision)) return false;
    if (precision == 0) precision = 1;
    if (column->type == 'N' &&
        !txtReadNumber(dialog, txtDefineScale, "Scale", 0, precision, 0, title, &scale))
      return false;
  }
  column->precision = precision;
  column->scale = int16_t(scale);
  if (tableTypeShown(dialog) == txtTableFixed) {
    if (!txtReadNumber(dialog, txtDefineLength, "Length", 1, txtMaxColumnBytes, 0, title, &column->length) ||
        !txtReadNumber(dialog, txtDefineOffset, "Offset", 0, txtMaxLineBytes - column->length, 0, title,
                       &column->offset))
      return false;
  } else {
    column->length = precision;
    column->offset = 0;
    if (!info->def.columns.empty()) {
      const TxtColumnDef& lastColumn = info->def.columns.back();
      column->offset = lastColumn.offset + lastColumn.length;
    }
    // Modify takes the offset the field shows.
    if (skip >= 0 &&
        !txtReadNumber(dialog, txtDefineOffset, "Offset", 0, txtMaxLineBytes, 0, title, &column->offset))
      return false;
  }
  return true;
}

void addColumn(KvWindow* dialog, TxtDefineInfo* info) {
  TxtColumnDef column;
  if (!columnFromFields(dialog, info, -1, &column)) return;
  if (kvAddListItem(kvGetDlgItem(dialog, txtDefineColumns), kvU(column.name.c_str())) < 0) return;
  info->def.columns.push_back(column);
  select(dialog, info, int32_t(info->def.columns.size() - 1));
}

void modifyColumn(KvWindow* dialog, TxtDefineInfo* info) {
  const int32_t i = info->selection;
  if (i < 0 || size_t(i) >= info->def.columns.size()) return;
  if (txtAsk(dialog, strTxtAskModify, strTxtModifyColumn, kvMbOkCancel | kvMbIconQuestion) != kvIdOk) return;
  TxtColumnDef column;
  if (!columnFromFields(dialog, info, i, &column)) return;
  KvWindow* list = kvGetDlgItem(dialog, txtDefineColumns);
  if (kvDeleteListItem(list, i) != kvSuccess || kvInsertListItem(list, i, kvU(column.name.c_str())) < 0) return;
  info->def.columns[size_t(i)] = column;
  select(dialog, info, i);
}

void removeColumn(KvWindow* dialog, TxtDefineInfo* info) {
  const int32_t i = info->selection;
  if (i < 0 || size_t(i) >= info->def.columns.size()) return;
  if (txtAsk(dialog, strTxtAskRemove, strTxtRemoveColumn, kvMbOkCancel | kvMbIconQuestion) != kvIdOk) return;
  if (kvDeleteListItem(kvGetDlgItem(dialog, txtDefineColumns), i) != kvSuccess) return;
  auto& columns = info->def.columns;
  // A delimited table's offsets only number its columns one after the
  // other; a fixed-width table's say where each column's bytes are, which
  // removing another column does not move.
  if (tableTypeShown(dialog) != txtTableFixed) {
    const uint32_t removed = columns[size_t(i)].length;
    for (size_t j = size_t(i) + 1; j < columns.size(); ++j)
      columns[j].offset = columns[j].offset >= removed ? columns[j].offset - removed : 0;
  }
  columns.erase(columns.begin() + i);
  const int32_t count = int32_t(columns.size());
  select(dialog, info, i < count ? i : count - 1);
}

// The delimiter the dialog shows for its table type; false after telling
// the user that a Character table's is none.
bool delimiterShown(KvWindow* dialog, unsigned char* delimiter) {
  const uint32_t type = tableTypeShown(dialog);
  *delimiter = type == txtTableTab ? '\t' : type == txtTableFixed ? 0 : ',';
  if (type != txtTableCharacter) return true;
  const std::string text = txtControlText(dialog, txtDefineDelimiter);
  *delimiter = text.empty() ? 0 : uint8_t(text[0]);
  if (txtDelimiterUsable(*delimiter)) return true;
  std::string message = txtString(msgTxtBadDelimiter);
  message.replace(message.find("%s1"), 3, text);
  txtTell(dialog, message, strTxtDefineTable, kvMbOk | kvMbIconExclamation);
  return false;
}

// Guess: the columns guessed from the file, with the dialog's table type,
// delimiter and first-line flag and the request's rows to scan, replace the
// list; the first is selected.
void guessColumns(KvWindow* dialog, TxtDefineInfo* info) {
  TxtGuessOptions options;
  options.tableType = tableTypeShown(dialog);
  if (!delimiterShown(dialog, &options.delimiter)) return;
  options.firstLineNames = kvIsDlgButtonChecked(dialog, txtDefineFirstLineNames) == kvChecked;
  options.scanRows = info->scanRows;
  options.dayFirst = txtDayFirstSetting();
  TxtTableDef guessed;
  TxtDialogErrors errors;
  if (txtGuessFile(info->directory, info->file, options, nullptr, &guessed) != kvSuccess) {
    txtTell(dialog, errors.text(), strTxtDefineTable, kvMbOk | kvMbIconExclamation);
    return;
  }
  info->def.columns = guessed.columns;
  if (fillColumnList(dialog, info) != kvSuccess) return;
  select(dialog, info, info->def.columns.empty() ? -1 : 0);
}

// Parse (fixed-width tables): the Parse Table dialog's columns replace the
// list. Guess (the other types): the columns guessed from the file do.
void guessOrParse(KvWindow* dialog, TxtDefineInfo* info) {
  if (tableTypeShown(dialog) != txtTableFixed) {
    guessColumns(dialog, info);
    return;
  }
  TxtParseRequest request;
  request.directory = info->directory;
  request.file = info->file;
  request.firstLineNames = kvIsDlgButtonChecked(dialog, txtDefineFirstLineNames) == kvChecked;
  request.parseLine = info->parseLine;
  if (txtParseTable(dialog, &request) != 0 || request.result != kvIdOkButton || request.columns.empty()) return;
  info->def.columns = request.columns;
  info->parseLine = request.parseLine;
  if (fillColumnList(dialog, info) != kvSuccess) return;
  select(dialog, info, -1);
}

// OK: the definition from the dialog, written into KVTXT.INI. False (the
// dialog stays open) after telling the user why it was not.
bool writeDefinition(KvWindow* dialog, TxtDefineInfo* info) {
  std::string table = txtControlText(dialog, txtDefineTableName);
  const size_t last = table.find_last_not_of(" \t");
  table.resize(last == std::string::npos ? 0 : last + 1);
  table.erase(0, table.find_first_not_of(" \t"));
  if (table.empty()) {
    table = info->file.substr(0, info->file.find('.'));
    setText(dialog, txtDefineTableName, table);
  }
  if (table.size() > txtMaxNameBytes) {
    txtAsk(dialog, msgTxtTableNameLong, strTxtDefineTable, kvMbOk | kvMbIconExclamation);
    return false;
  }
  TxtTableDef def = info->def;
  def.file = info->file;
  def.tableType = tableTypeShown(dialog);
  if (!delimiterShown(dialog, &def.delimiter)) return false;
  def.firstLineNames = kvIsDlgButtonChecked(dialog, txtDefineFirstLineNames) == kvChecked;
  def.oem = kvIsDlgButtonChecked(dialog, txtDefineOem) == kvChecked;
  if (def.columns.empty()) {
    txtAsk(dialog, strTxtNoColumns, strTxtDefineTable, kvMbOk | kvMbIconExclamation);
    return false;
  }

  TxtDialogErrors errors;
  TxtIni ini;
  std::string old;
  if (ini.open(kvU(info->directory.c_str())) != kvSuccess || ini.findTable(kvU(info->file.c_str()), &old) != kvSuccess ||
      ini.replaceTable(old.empty() ? std::vector<std::string>() : std::vector<std::string>{old}, table, def) !=
          kvSuccess) {
    std::string text = txtString(strTxtNotWritten);
    text.replace(text.find("%s"), 2, errors.text());
    txtTell(dialog, text, strTxtDefineTable, kvMbOk | kvMbIconExclamation);
    return false;
  }
  info->table = table;
  info->def = def;
  return true;
}

intptr_t defineDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    if (initDefineDialog(dialog, reinterpret_cast<TxtDefineInfo*>(lParam)) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 0;
  }
  if (message != kvWmCommand) return 0;
  auto* info = static_cast<TxtDefineInfo*>(kvGetWinPointer(dialog));
  if (!info) return 0;
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  const uint16_t notification = uint16_t(wParam >> 16);
  switch (control) {
    case txtDefineColumns:
      if (notification == kvLbnSelChange) {
        info->selection = kvGetListSelection(kvGetDlgItem(dialog, txtDefineColumns));
        showColumn(dialog, info);
      }
      return 1;
    case txtDefineTableType:
      if (notification == kvCbnSelChange) showTableType(dialog);
      return 1;
    case txtDefineType:
      if (notification == kvCbnSelChange) showColumnType(dialog);
      return 1;
    case txtDefineGuessParse:
      guessOrParse(dialog, info);
      return 1;
    case txtDefineAdd:
      addColumn(dialog, info);
      return 1;
    case txtDefineModify:
      modifyColumn(dialog, info);
      return 1;
    case txtDefineRemove:
      removeColumn(dialog, info);
      return 1;
    case kvIdOkButton:
      if (!writeDefinition(dialog, info)) return 1;
      info->result = kvIdOkButton;
      kvIgnoreStatus(kvEndDialog(dialog, kvIdOkButton));
      return 1;
    case kvIdCancelButton:
      info->result = kvIdCancelButton;
      kvIgnoreStatus(kvEndDialog(dialog, kvIdCancelButton));
      return 1;
    case txtHelpButton:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int txtDefineTable(KvWindow* owner, TxtDefineInfo* info) {
  info->result = 0;
  return txtModalDialog(owner, txtDefineDialogId, defineDialogProc, reinterpret_cast<intptr_t>(info));
}

TxtAskOutcome txtAskForDefinition(KvWindow* owner, TxtDefineInfo* info) {
  std::string question = txtString(strTxtAskDefinition);
  question.replace(question.find("%s"), 2, info->file);
  const int answer = txtTell(owner, question, strTxtDefineTable, kvMbYesNo | kvMbIconQuestion);
  if (answer == 0) return txtAskNotShown;
  if (answer != kvIdYes) return txtAskRefused;
  if (txtDefineTable(owner, info) != 0) return txtAskNotShown;
  return info->result == kvIdOkButton ? txtAskDefined : txtAskRefused;
}

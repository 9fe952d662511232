// The dBASE driver's setup dialog, Define Table dialog and file dialog;
// see dbf_setup.h.
#include "drivers/dbase/setup/dbf_setup.h"

#include "base/handles/base_message_ids.h"
#include "drivers/dbase/index/dbase/dbf_mdx.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "platform/headless/headless_desktop.h"
#include "platform/headless/headless_file_dialog.h"
#include "util/error_list.h"
#include "util/os/bos.h"
#include "util/os/win_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Each row ties a data source key to the setup control that shows it, with its kind and values;
// dbfSetupRows hands the table out whole, with its row count. The Database row's last field is 0,
// as its path has no length limit of its own.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    // A Linux path has no length limit of its own here.
    {"Database", dbfControlDatabase, setupEdit, nullptr, nullptr, 0},
    {"CreateType", dbfControlCreateType, setupCombo, nullptr, "dBASE5", 8},
    {"Locking", dbfControlLocking, setupCombo, nullptr, "RECORD", 6},
    {"LockCompatibility", dbfControlLockCompatibility, setupCombo, nullptr, "dBASE", 10},
    {"FileOpenCache", dbfControlFileOpenCache, setupEdit, nullptr, "0", 5},
    {"CacheSize", dbfControlCacheSize, setupEdit, nullptr, "4", 5},
    {"IntlSort", dbfControlIntlSort, setupCheckBox, "1", "0", 0},
    {"Charset", dbfControlCharset, setupCheckBox, "IBMPC", "ANSI", 0},
    // The connection's string comparison has no control; a value a data
    // source has is kept.
    {"Compatibility", 0, setupNoControl, nullptr, nullptr, 0},
};

// The combo items, added in the order given; the setupRows defaults RECORD, dBASE and dBASE5 are
// among them.
const char* const lockingItems[] = {"NONE", "FILE", "RECORD"};
const char* const lockCompatibilityItems[] = {"Clipper", "dBASE", "Fox", "K+V", "K+VVirtual"};
const char* const createTypeItems[] = {"dBASE2", "dBASE3", "dBASE4", "dBASE5",
                                       "Clipper", "FoxBase", "FoxPro1", "FoxPro25"};

// The id of every label no code looks up or changes, so they can all share one value.
enum : uint16_t { noId = 0xFFFF };

// The setup dialog's controls; those with their own ids are the ones that dbfSetupDialogProc,
// initSetupDialog and BaseInitSetupDialog reach by kvGetDlgItem or by command.
const KvDialogItem setupItems[] = {
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, noId, "D&escription:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "&Database Directory:"},
    {kvWindowEdit, dbfControlDatabase, nullptr},
    {kvWindowButton, dbfControlDefine, "Def&ine..."},
    {kvWindowStatic, noId, "Optional Settings"},
    {kvWindowStatic, noId, "&Create Type:"},
    {kvWindowComboBox, dbfControlCreateType, nullptr},
    {kvWindowStatic, noId, "L&ock Compatibility:"},
    {kvWindowComboBox, dbfControlLockCompatibility, nullptr},
    {kvWindowStatic, noId, "&Locking:"},
    {kvWindowComboBox, dbfControlLocking, nullptr},
    {kvWindowStatic, noId, "&File Open Cache:"},
    {kvWindowEdit, dbfControlFileOpenCache, nullptr},
    {kvWindowStatic, noId, "C&ache Size:"},
    {kvWindowEdit, dbfControlCacheSize, nullptr},
    {kvWindowCheckBox, dbfControlIntlSort, "In&ternational Sort"},
    {kvWindowCheckBox, dbfControlCharset, "&Perform OEM to ANSI Translation"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, dbfControlHelp, "&Help"},
};

// The Define Table dialog's controls; the two unlabeled statics receive the directory and table
// name when defineTableProc handles kvWmInitDialog.
const KvDialogItem defineTableItems[] = {
    {kvWindowStatic, noId, "Database:"},
    {kvWindowStatic, dbfControlDirectoryShown, nullptr},
    {kvWindowStatic, noId, "File:"},
    {kvWindowStatic, dbfControlFileShown, nullptr},
    {kvWindowCheckBox, dbfControlCharset, "&OEM to ANSI Translation"},
    {kvWindowStatic, noId, "Indexes:"},
    {kvWindowStatic, noId, "&Index File:"},
    {kvWindowListBox, dbfControlIndexFile, nullptr},
    {kvWindowCheckBox, dbfControlMaintain, "&Maintain"},
    {kvWindowCheckBox, dbfControlFileUnique, "&Unique"},
    {kvWindowStatic, noId, "&Tag:"},
    {kvWindowListBox, dbfControlTag, nullptr},
    {kvWindowCheckBox, dbfControlTagUnique, "U&nique"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, dbfControlHelp, "&Help"},
};

// Each dialog's item count is taken from its array's size, so an item added to a list needs no
// other change.
const KvDialogTemplate dialogTemplates[] = {
    {dbfSetupDialogId, "ODBC dBASE Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
    {dbfDefineTableDialogId, "Define Table", defineTableItems,
     sizeof(defineTableItems) / sizeof(defineTableItems[0])},
};

// Null until dbfSetDialogModule sets it; runDialog passes it to kvDialogBoxParam as the module
// holding the templates.
const void* dialogModule = nullptr;

// Runs one of the driver's dialogs; -1 when it could not be shown.
intptr_t runDialog(KvWindow* owner, uint16_t id, KvDialogProc proc, void* param) {
  // param reaches the dialog procedure as the lParam of kvWmInitDialog, where it is cast back to
  // the caller's state.
  return kvDialogBoxParam(dialogModule, id, owner, proc, reinterpret_cast<intptr_t>(param));
}

void reportNotShown() {
  // Records that a dialog could not be shown; callers use it when runDialog returns -1.
  KvErrorKeeper::addError(new KvError(msgDialogNotShown, kvU(""), etError, 0, 0));
}

// Help has no viewer on Linux; the call names the file and context as the
// driver always did, and shows nothing.
void showHelp(KvWindow* dialog, uint32_t context) {
  // Zero-filled, so a failed bosGetModuleName leaves an empty name rather than garbage; its error
  // is cleared, as help shows nothing anyway.
  unsigned char help[bosPathBytes] = {0};
  if (bosGetModuleName(reinterpret_cast<const void*>(&dbfSetupRows), help) != kvSuccess)
    KvErrorKeeper::clearLastError();
  // The extension is replaced only when the last dot comes after the last slash and ".HLP" with
  // its terminator fits: "/lib/dbf.so" becomes "/lib/dbf.HLP", while "/a.b/dbf" is passed on as it
  // is.
  char* dot = std::strrchr(kvC(help), '.');
  char* slash = std::strrchr(kvC(help), '/');
  if (dot && (!slash || dot > slash) && size_t(dot - kvC(help)) + 5 <= sizeof(help)) std::strcpy(dot, ".HLP");
  kvWinHelp(dialog, help, kvHelpContext, context);
}

// The selected item's text, or an empty string when nothing is selected; the buffer is zeroed so
// that a failed read also gives an empty string.
std::string selectedItem(KvWindow* dialog, uint16_t id) {
  KvWindow* list = kvGetDlgItem(dialog, id);
  const int32_t index = kvGetListSelection(list);
  if (index < 0) return std::string();
  unsigned char text[bosPathBytes] = {0};
  kvGetListItemText(list, index, text, sizeof(text));
  return kvC(text);
}

// Keeps the first failure of a run of control updates in *status: a
// dialog whose controls cannot be set is ended as not shown.
void keep(KvStatus* status, KvStatus result) {
  // Only ever lowers *status, so a later success cannot hide an earlier failure.
  if (result != kvSuccess) *status = kvFailure;
}

// Case is ignored, so "mdx" and "MDX" match.
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The text after the last dot of the last path element: "T.MDX" gives "MDX", while "a.b/T" and
// "T." give an empty string.
std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot + 1);
}

// The regular files of directory whose extension is one of extensions
// (without regard to case), sorted by name.
std::vector<std::string> filesOf(const std::string& directory, std::initializer_list<const char*> extensions) {
  // An empty list when the directory cannot be read or its pattern does not fit.
  std::vector<std::string> names;
  // Extra room for a found name, since bosFindFiles writes each name into the buffer that held the
  // pattern.
  unsigned char buffer[bosPathBytes + bosNameBytes];
  if (directory.size() + 4 >= bosPathBytes) return names;
  std::string pattern = directory;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += "*.*";
  std::strcpy(kvC(buffer), pattern.c_str());
  void* handle = nullptr;
  // Each found name is read from buffer after its call; the search ends when a call fails or
  // leaves the handle null.
  do {
    if (bosFindFiles(&handle, buffer) != kvSuccess) break;
    if (!handle) break;
    const std::string name = kvC(buffer);
    const std::string ext = extensionOf(name);
    for (const char* wanted : extensions)
      if (sameName(ext, wanted)) names.push_back(name);
  } while (handle);
  bosFindClose(&handle);
  // Byte order, so uppercase names list ahead of lowercase ones.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- Define Table

struct IndexEntry {
  // Bit flags: uniqueFile marks a single-tag file as unique, and maintained marks an index kept up
  // to date with the table.
  enum : uint32_t { uniqueFile = 1, maintained = 2 };
  std::string file;  // as RERUZ.INI or the index box names it, case kept
  uint32_t flags = 0;
  // Held once each without regard to case: readSection skips repeats, and tagUniqueClicked removes
  // every spelling before adding.
  std::vector<std::string> uniqueTags;
};

// Everything the Define Table dialog edits; it lives on defineTable's stack while the dialog runs
// and reaches defineTableProc as its param. iniFailed is set when OK's write fails.
struct DefineTableState {
  std::string directory;
  std::string table;  // the table's file name: its section in RERUZ.INI
  std::vector<IndexEntry> entries;
  bool iniFailed = false;

  // The entry of an index file the box lists: its bare name, or its full
  // path in the table's directory (RERUZ.INI names files elsewhere by path).
  IndexEntry* find(const std::string& file) {
    // Joined with one slash: directory "/d" and file "X.MDX" give "/d/X.MDX", so an entry named
    // either way is found.
    const std::string full = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + file;
    for (IndexEntry& entry : entries)
      if (sameName(entry.file, file) || sameName(entry.file, full)) return &entry;
    return nullptr;
  }
  // Returns the existing entry, or appends a new one; a pointer it returns is used before the next
  // make, since push_back may move the entries.
  IndexEntry* make(const std::string& file) {
    if (IndexEntry* found = find(file)) return found;
    entries.push_back(IndexEntry{file, 0, {}});
    return &entries.back();
  }
};

// MDX and CDX files hold several tags, listed in the Tag box; other index files are handled as a
// single index with the File Unique box.
bool isMultiTagFile(const std::string& file) {
  const std::string ext = extensionOf(file);
  return sameName(ext, "MDX") || sameName(ext, "CDX");
}

// Whether an index file RERUZ.INI names (bare: in the table's directory)
// exists. OK rewrites the whole section from what the dialog holds, so the
// entries of files that are gone are left out.
bool indexFileExists(const DefineTableState& state, const unsigned char* file) {
  unsigned char path[bosPathBytes];
  // A path that cannot be formed counts as a missing file, and its error is cleared.
  if (bospath(path, kvU(state.directory.c_str()), file, nullptr) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return false;
  }
  return bosexist(path) != 0;
}

// Reads the table's section: its character set, maintained files and
// unique files and tags. A section that cannot be read shows as empty.
KvStatus readSection(DefineTableState* state, KvWindow* dialog) {
  // When the section cannot be opened or has no charset, the dialog still opens, with nothing
  // checked and no entries.
  DbfIni ini(nullptr);
  const unsigned char* section = kvU(state->table.c_str());
  uint16_t oem = 0;
  if (ini.open(kvU(state->directory.c_str())) != kvSuccess || ini.getCharset(section, &oem) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  if (kvCheckDlgButton(dialog, dbfControlCharset, oem ? kvChecked : kvUnchecked) != kvSuccess) return kvFailure;
  unsigned char file[dbfIniValueBytes];
  unsigned char tag[dbfIniValueBytes];
  // Reads entries by index until a read fails or gives an empty name; only files that exist get an
  // entry.
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    if (ini.getMaintained(section, i, file, sizeof(file)) != kvSuccess || !file[0]) break;
    if (indexFileExists(*state, file)) state->make(kvC(file))->flags |= IndexEntry::maintained;
  }
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    if (ini.getUnique(section, i, file, sizeof(file), tag, sizeof(tag)) != kvSuccess || !file[0]) break;
    if (!indexFileExists(*state, file)) continue;
    IndexEntry* entry = state->make(kvC(file));
    // An empty tag marks the whole file unique; a named tag is added unless some spelling of it is
    // already there.
    if (!tag[0]) {
      entry->flags |= IndexEntry::uniqueFile;
    } else if (std::none_of(entry->uniqueTags.begin(), entry->uniqueTags.end(),
                            [&](const std::string& t) { return sameName(t, kvC(tag)); })) {
      entry->uniqueTags.push_back(kvC(tag));
    }
  }
  // The read that ended each loop leaves an error that is not one.
  KvErrorKeeper::clearLastError();
  return kvSuccess;
}

// The tag names of an MDX or CDX file, at most dbfMaxListedTags.
std::vector<std::string> tagsOf(const DefineTableState& state, const std::string& file) {
  std::vector<std::string> tags;
  unsigned char path[bosPathBytes];
  if (bosJoinPath(path, kvU(state.directory.c_str()), kvU(file.c_str())) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return tags;
  }
  // MDX names come in fixed rows, CDX names in slots of 11 bytes each; both lists stop at
  // dbfMaxListedTags.
  if (sameName(extensionOf(file), "MDX")) {
    unsigned char names[dbfMdxMaxTags][dbfMdxTagNameChars + 1];
    uint16_t count = 0;
    if (DbfMdxFile::listTags(path, true, names, &count) == kvSuccess)
      for (uint16_t i = 0; i < count && tags.size() < dbfMaxListedTags; ++i) tags.push_back(kvC(names[i]));
  } else {
    unsigned char names[foxMaxListedTags * 11];
    uint32_t count = 0;
    if (FoxCdxDesc::listTags(path, true, names, foxMaxListedTags, &count) == kvSuccess)
      for (uint32_t i = 0; i < count && tags.size() < dbfMaxListedTags; ++i) tags.push_back(kvC(names + i * 11));
  }
  // A file whose tags cannot be read simply shows no tags, and its error is cleared.
  KvErrorKeeper::clearLastError();
  return tags;
}

void showControl(KvWindow* dialog, uint16_t id, bool show) {
  kvShowWindow(kvGetDlgItem(dialog, id), show ? kvShowShow : kvShowHide);
}
void enableControl(KvWindow* dialog, uint16_t id, bool enable) {
  kvEnableWindow(kvGetDlgItem(dialog, id), enable);
}

KvStatus indexFileChosen(KvWindow* dialog, DefineTableState* state) {
  // All three boxes are cleared and the tag list emptied first, so nothing from the file chosen
  // before stays on show.
  KvStatus status = kvSuccess;
  for (uint16_t id : {dbfControlMaintain, dbfControlFileUnique, dbfControlTagUnique})
    keep(&status, kvCheckDlgButton(dialog, id, kvUnchecked));
  KvWindow* tagBox = kvGetDlgItem(dialog, dbfControlTag);
  kvResetList(tagBox);
  const std::string file = selectedItem(dialog, dbfControlIndexFile);
  if (file.empty()) return status;
  const IndexEntry* entry = state->find(file);
  const uint32_t flags = entry ? entry->flags : 0;
  keep(&status, kvCheckDlgButton(dialog, dbfControlMaintain,
                                 (flags & IndexEntry::maintained) ? kvChecked : kvUnchecked));
  // Maintain stays disabled from dialog start until a file is chosen.
  enableControl(dialog, dbfControlMaintain, true);
  // Tag Unique stays hidden until a tag is chosen.
  showControl(dialog, dbfControlTagUnique, false);
  if (!isMultiTagFile(file)) {
    keep(&status, kvCheckDlgButton(dialog, dbfControlFileUnique,
                                   (flags & IndexEntry::uniqueFile) ? kvChecked : kvUnchecked));
    showControl(dialog, dbfControlFileUnique, true);
    enableControl(dialog, dbfControlTag, false);
    return status;
  }
  showControl(dialog, dbfControlFileUnique, false);
  enableControl(dialog, dbfControlTag, true);
  for (const std::string& tag : tagsOf(*state, file))
    if (kvAddListItem(tagBox, kvU(tag.c_str())) < 0) status = kvFailure;
  return status;
}

KvStatus tagChosen(KvWindow* dialog, DefineTableState* state) {
  const std::string tag = selectedItem(dialog, dbfControlTag);
  if (tag.empty()) {
    showControl(dialog, dbfControlTagUnique, false);
    return kvSuccess;
  }
  const IndexEntry* entry = state->find(selectedItem(dialog, dbfControlIndexFile));
  // A tag counts as unique when its file's entry lists it, without regard to case.
  const bool unique = entry && std::any_of(entry->uniqueTags.begin(), entry->uniqueTags.end(),
                                           [&](const std::string& t) { return sameName(t, tag); });
  showControl(dialog, dbfControlTagUnique, true);
  return kvCheckDlgButton(dialog, dbfControlTagUnique, unique ? kvChecked : kvUnchecked);
}

void fileFlagClicked(KvWindow* dialog, DefineTableState* state, uint16_t control, uint32_t flag) {
  const std::string file = selectedItem(dialog, dbfControlIndexFile);
  if (file.empty()) return;
  const bool checked = kvIsDlgButtonChecked(dialog, control) == kvChecked;
  // A check creates the entry; a cleared box only changes an entry that exists, so it never adds
  // an empty one.
  IndexEntry* entry = checked ? state->make(file) : state->find(file);
  if (!entry) return;
  if (checked) entry->flags |= flag;
  else entry->flags &= ~flag;
}

void tagUniqueClicked(KvWindow* dialog, DefineTableState* state) {
  const std::string file = selectedItem(dialog, dbfControlIndexFile);
  const std::string tag = selectedItem(dialog, dbfControlTag);
  if (file.empty() || tag.empty()) return;
  const bool checked = kvIsDlgButtonChecked(dialog, dbfControlTagUnique) == kvChecked;
  IndexEntry* entry = checked ? state->make(file) : state->find(file);
  if (!entry) return;
  auto& tags = entry->uniqueTags;
  // Every spelling of the tag is removed, then it is added back if checked, so it is held once.
  tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const std::string& t) { return sameName(t, tag); }),
             tags.end());
  if (checked) tags.push_back(tag);
}

// OK: the section as the dialog shows it, in place of the one on disk.
KvStatus writeSection(KvWindow* dialog, const DefineTableState& state) {
  DbfIni ini(nullptr);
  const unsigned char* section = kvU(state.table.c_str());
  // The old section goes first, then the charset, then each entry: its unique file, its maintained
  // file, then its unique tags. An entry with no flags or tags writes nothing.
  if (ini.open(kvU(state.directory.c_str())) != kvSuccess || ini.removeTable(section) != kvSuccess ||
      ini.setCharset(section, kvIsDlgButtonChecked(dialog, dbfControlCharset) == kvChecked) != kvSuccess)
    return kvFailure;
  for (const IndexEntry& entry : state.entries) {
    const unsigned char* file = kvU(entry.file.c_str());
    if ((entry.flags & IndexEntry::uniqueFile) && ini.addUnique(section, file, nullptr) != kvSuccess)
      return kvFailure;
    if ((entry.flags & IndexEntry::maintained) && ini.addMaintained(section, file) != kvSuccess)
      return kvFailure;
    for (const std::string& tag : entry.uniqueTags)
      if (ini.addUnique(section, file, kvU(tag.c_str())) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

intptr_t defineTableProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* state = reinterpret_cast<DefineTableState*>(lParam);
    // The state pointer is stored first, so that later commands can find it; if it cannot be
    // stored, the dialog ends at once.
    if (kvSetWinPointer(dialog, state) != kvSuccess) return kvEndDialog(dialog, -1) == kvSuccess;
    KvStatus status = kvSuccess;
    keep(&status, kvSetDlgItemText(dialog, dbfControlDirectoryShown, kvU(state->directory.c_str())));
    keep(&status, kvSetDlgItemText(dialog, dbfControlFileShown, kvU(state->table.c_str())));
    KvWindow* files = kvGetDlgItem(dialog, dbfControlIndexFile);
    for (const std::string& name : filesOf(state->directory, {"NDX", "MDX", "NTX", "IDX", "CDX"}))
      if (kvAddListItem(files, kvU(name.c_str())) < 0) status = kvFailure;
    keep(&status, readSection(state, dialog));
    // Any control that could not be filled ends the dialog as not shown.
    if (status != kvSuccess) return kvEndDialog(dialog, -1) == kvSuccess;
    kvIgnoreStatus(winCenterBox(dialog));  // where the dialog stands is no matter
    showControl(dialog, dbfControlFileUnique, false);
    showControl(dialog, dbfControlTagUnique, false);
    enableControl(dialog, dbfControlTag, false);
    enableControl(dialog, dbfControlMaintain, false);
    kvSetFocus(kvGetDlgItem(dialog, dbfControlCharset));
    // 0 here, since focus has already been set to the charset box.
    return 0;
  }
  if (message != kvWmCommand) return 0;
  // Commands that come before initialization has stored the state find none and are ignored.
  auto* state = static_cast<DefineTableState*>(kvGetWinPointer(dialog));
  if (!state) return 0;
  // The low 16 bits carry the control id and the high 16 bits the notification code.
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  const uint16_t notification = uint16_t(wParam >> 16);
  switch (control) {
    case dbfControlIndexFile:
      // Only a change of selection reloads the boxes; other list notifications are simply
      // accepted.
      if (notification == kvLbnSelChange && indexFileChosen(dialog, state) != kvSuccess)
        return kvEndDialog(dialog, -1) == kvSuccess;
      return 1;
    case dbfControlTag:
      if (notification == kvLbnSelChange && tagChosen(dialog, state) != kvSuccess)
        return kvEndDialog(dialog, -1) == kvSuccess;
      return 1;
    case dbfControlMaintain:
      fileFlagClicked(dialog, state, control, IndexEntry::maintained);
      return 1;
    case dbfControlFileUnique:
      fileFlagClicked(dialog, state, control, IndexEntry::uniqueFile);
      return 1;
    case dbfControlTagUnique:
      tagUniqueClicked(dialog, state);
      return 1;
    case kvIdOkButton:
      // A write that fails part-way leaves the section as far as it got;
      // the caller reports the failure.
      if (writeSection(dialog, *state) != kvSuccess) state->iniFailed = true;
      return kvEndDialog(dialog, kvIdOkButton) == kvSuccess;
    case kvIdCancelButton:
      return kvEndDialog(dialog, kvIdCancelButton) == kvSuccess;
    case dbfControlHelp:
      showHelp(dialog, dbfHelpDefineTable);
      return 1;
    default:
      return 0;
  }
}

// The Define Table dialog for one table file (a full path). 1 when it
// could not be shown.
int defineTable(KvWindow* owner, const std::string& given) {
  // The section is named by the file's name as the disk spells it.
  unsigned char disk[bosPathBytes];
  // A path too long for the buffer returns 0 without showing the dialog or adding an error.
  if (given.size() >= sizeof(disk)) return 0;
  bosDiskName(kvU(given.c_str()), disk);
  const std::string path = kvC(disk);
  DefineTableState state;
  const size_t slash = path.rfind('/');
  // "/data/T.DBF" gives "/data" and "T.DBF"; "/T.DBF" gives "/" so the root stays a directory; a
  // bare "T.DBF" gives "." and itself.
  state.directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
  state.table = slash == std::string::npos ? path : path.substr(slash + 1);
  if (runDialog(owner, dbfDefineTableDialogId, defineTableProc, &state) == -1) {
    reportNotShown();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- setup dialog

KvStatus fillCombo(KvWindow* dialog, uint16_t id, const char* const* items, size_t count) {
  KvWindow* combo = kvGetDlgItem(dialog, id);
  // Stops at the first item the list refuses.
  for (size_t i = 0; i < count; ++i)
    if (kvAddListItem(combo, kvU(items[i])) < 0) return kvFailure;
  return kvSuccess;
}

KvStatus initSetupDialog(KvWindow* dialog, DSNInfoStruct* info) {
  if (kvSetWinPointer(dialog, info) != kvSuccess) return kvFailure;
  // The lists are filled before BaseInitSetupDialog runs, so they already hold their items by
  // then.
  if (fillCombo(dialog, dbfControlLocking, lockingItems, sizeof(lockingItems) / sizeof(lockingItems[0])) !=
          kvSuccess ||
      fillCombo(dialog, dbfControlLockCompatibility, lockCompatibilityItems,
                sizeof(lockCompatibilityItems) / sizeof(lockCompatibilityItems[0])) != kvSuccess ||
      fillCombo(dialog, dbfControlCreateType, createTypeItems, sizeof(createTypeItems) / sizeof(createTypeItems[0])) !=
          kvSuccess)
    return kvFailure;
  if (BaseInitSetupDialog(dialog, info) != kvSuccess) return kvFailure;
  kvIgnoreStatus(winCenterBox(dialog));  // where the dialog stands is no matter
  kvSetFocus(kvGetDlgItem(dialog, setupControlName));
  return kvSuccess;
}

}  // namespace

// *count receives the number of rows.
const SetupInfo* dbfSetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

const KvDialogTemplate* dbfDialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}

// The module runDialog passes on for every later dialog.
void dbfSetDialogModule(const void* module) { dialogModule = module; }

// Trailing '/' and '\\' are removed but one character is always kept: "/data//" becomes "/data",
// while "/" stays "/".
void dbfTrimDirectory(unsigned char* directory) {
  size_t length = std::strlen(kvC(directory));
  while (length > 1 && (directory[length - 1] == '/' || directory[length - 1] == '\\')) --length;
  directory[length] = 0;
}

int dbfDefineTables(KvWindow* owner, const unsigned char* directory, const unsigned char* path) {
  // A null or empty directory means the current directory.
  const std::string start = directory && directory[0] ? kvC(directory) : ".";
  if (path && path[0]) {
    std::string file = kvC(path);
    // Backslashes become slashes, and a bare name is placed in the start directory: "/d" and
    // "T.DBF" give "/d/T.DBF".
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.find('/') == std::string::npos) file = start + (start.back() == '/' ? "" : "/") + file;
    return defineTable(owner, file);
  }
  // The common file dialog: its cancel and its failure to show look alike.
  for (;;) {
    unsigned char chosen[bosPathBytes] = {0};
    // The filter is pairs of description and pattern, each ending in a null, with the string
    // literal's own null closing the list.
    KvOpenFileName request = {owner,
                              "Define File",
                              "dBase Files\0*.dbf\0",
                              kvU(start.c_str()),
                              chosen,
                              sizeof(chosen),
                              kvOfnPathMustExist | kvOfnFileMustExist | kvOfnHideReadOnly};
    if (!kvGetOpenFileName(&request)) return 0;
    if (defineTable(owner, kvC(chosen)) != 0) return 1;
  }
}

intptr_t dbfSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    // A dialog that cannot be filled is not shown.
    if (initSetupDialog(dialog, reinterpret_cast<DSNInfoStruct*>(lParam)) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    BaseSetupNameChanged(dialog);
    return 0;
  }
  if (message != kvWmCommand) return 0;
  switch (uint16_t(wParam & 0xFFFF)) {
    case kvIdOkButton: {
      unsigned char directory[bosPathBytes] = {0};
      // Zero-filled, so a failed read gives an empty directory, which dbfTrimDirectory leaves
      // empty.
      kvGetDlgItemText(dialog, dbfControlDatabase, directory, sizeof(directory));
      dbfTrimDirectory(directory);
      // A failed write keeps the dialog open, with the installer error set.
      if (kvSetDlgItemText(dialog, dbfControlDatabase, directory) != kvSuccess) return 1;
      // The trimmed directory is written back, and OK then goes on to BaseSetupDialogCommand like
      // any other command.
      break;
    }
    case dbfControlHelp:
      showHelp(dialog, dbfHelpSetup);
      return 1;
    case dbfControlDefine: {
      unsigned char directory[bosPathBytes] = {0};
      kvGetDlgItemText(dialog, dbfControlDatabase, directory, sizeof(directory));
      dbfTrimDirectory(directory);
      // A Define Table dialog that could not be shown has its error cleared, so the setup dialog
      // goes on as before.
      if (dbfDefineTables(dialog, directory, nullptr) != 0) KvErrorKeeper::clearLastError();
      return 1;
    }
  }
  // Every command not handled above, OK included, goes to BaseSetupDialogCommand.
  return BaseSetupDialogCommand(dialog, wParam);
}

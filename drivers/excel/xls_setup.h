// The data-source setup both Excel drivers share: their setup dialog
// (template 100) and, for the Excel 2-4 driver, the directory's trailing
// separators removed before it is stored.
//
// Dialog 100: 401 data source name, 402 description, 300 the database (a
// workbook, or a directory), 301 file open cache, 304 cache size, 302 rows
// to scan, 303 international sort (check box), OK, Cancel and Help (9).
// OK writes the values to the profile and stays open when that fails;
// Help looks for the module's file with "HLP" for the last three
// characters of its name (there is no viewer: nothing shows); OK is enabled
// only while the data source has a name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

enum : uint16_t {
  xlsSetupDialogId = 100,
  xlsControlDatabase = 300,
  xlsControlFileOpenCache = 301,
  xlsControlScanRows = 302,
  xlsControlIntlSort = 303,
  xlsControlCacheSize = 304,
};

// The driver's setup dialog: its title and the label of control 300.
const KvDialogTemplate* xlsSetupTemplate(const char* title, const char* databaseLabel);

// The setup dialog procedure. trimDirectory: OK first removes the trailing
// separators of the text of control 300 (xlsTrimDirectory) and shows it
// so. module: an address inside the driver (for the help file's name).
intptr_t xlsSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                            bool trimDirectory, const void* module);

// Removes the trailing "/" and "\" of a directory's text (a name that
// ends in one names the directory all the same); a text that is only
// separators keeps one, which names the root.
void xlsTrimDirectory(unsigned char* text);

// ConfigDSN's attribute list ("key=value" items, each ended by a zero
// byte, the list by one more) with the Database value's trailing separators
// removed (the key matched without regard to case). An empty result: the
// list unchanged (no Database item, or no end within 2048 bytes, which
// the framework reports).
std::string xlsTrimDatabaseAttribute(const char* attributes);

// The dBASE driver's data-source setup and its two dialogs of its own.
//
// Setup dialog 6 "ODBC dBASE Driver Setup": the data source's keys (the
// SetupInfo rows below), filled and read back by the framework's setup
// code; its Define button opens the Define Table dialog for tables chosen
// with the file dialog.
//
// Define Table dialog 7 "Define Table": edits one table's section of
// RERUZ.INI (index/dbf_ini.h): its character set, which single-index
// files are kept current on every change (maintained), which index files
// and which tags of MDX and CDX files are unique. OK rewrites the whole
// section; Cancel writes nothing.
//
// The tables are chosen with the common open-file dialog titled "Define
// File" (platform/headless/headless_file_dialog.h), which accepts only an
// existing file.
//
// The dialogs run through the headless dialog runner under the module
// that registered dbfDialogTemplates (dbfSetDialogModule).
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

enum : uint16_t {
  dbfSetupDialogId = 6,
  dbfDefineTableDialogId = 7,

  // Setup dialog controls (401-403 are the framework's).
  dbfControlDatabase = 309,
  dbfControlFileOpenCache = 310,
  dbfControlCharset = 311,  // also the Define Table dialog's OEM box
  dbfControlLocking = 312,
  dbfControlDefine = 313,
  dbfControlCreateType = 314,
  dbfControlIntlSort = 315,
  dbfControlLockCompatibility = 316,
  dbfControlCacheSize = 317,
  dbfControlHelp = 10,

  // Define Table dialog controls.
  dbfControlDirectoryShown = 201,
  dbfControlFileShown = 202,
  dbfControlIndexFile = 203,
  dbfControlMaintain = 204,
  dbfControlFileUnique = 205,
  dbfControlTagUnique = 206,
  dbfControlTag = 207,

  dbfHelpSetup = 505,
  dbfHelpDefineTable = 506,
  // The most tag names the tag box lists.
  dbfMaxListedTags = 50,
};

// The data source's keys, in the order the setup code handles them.
const SetupInfo* dbfSetupRows(uint16_t* count);

// The driver's dialog templates.
const KvDialogTemplate* dbfDialogTemplates(uint16_t* count);

// The module whose templates the dialogs are built from (the driver's
// module instance, or a test's).
void dbfSetDialogModule(const void* module);

// The setup dialog's procedure; kvWmInitDialog's parameter is the
// DSNInfoStruct.
intptr_t dbfSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The database directory as the setup dialog saves it: trailing "/" (or
// "\", which an application's name reads as "/") removed, except the one
// that is the whole root.
void dbfTrimDirectory(unsigned char* directory);

// With path (a table file, bare or with a directory), runs the Define
// Table dialog once for it; without one, asks for .dbf files with the file
// dialog starting in directory and runs the Define Table dialog for each
// until the file dialog is cancelled. A bare name lies in directory. 1
// when the Define Table dialog could not be shown (error 9999 in the
// current list), else 0 (a file dialog that cannot be shown counts as
// cancelled: the common dialog does not tell them apart).
int dbfDefineTables(KvWindow* owner, const unsigned char* directory, const unsigned char* path);

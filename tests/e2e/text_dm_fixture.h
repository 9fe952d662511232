// The private unixODBC configuration of the text driver's end-to-end tests
// from C++: a temporary directory with odbcinst.ini (the driver, which is
// also its own setup library), odbc.ini with the data source "Texts" over
// its data/ folder, an empty user file, and in data/ the comma table
// "notes" that KVTXT.INI defines. One configuration serves a process, since
// unixODBC reads ODBCSYSINI and ODBCINI once.
#pragma once

#include "odbc_handles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

struct TextConfiguration {
  TextConfiguration() {
    char pattern[] = "/tmp/kve2etxtXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "";
    data = dir + "/data";
    std::filesystem::create_directory(data);
    std::ofstream(dir + "/odbcinst.ini") << "[KvText]\nDriver=" KV_TEXT_DRIVER "\nSetup=" KV_TEXT_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini") << "[Texts]\nDriver=KvText\nDatabase=" << data << "\nMacFileInfo=ttxt,TEXT\n";
    std::ofstream(dir + "/user.ini") << "";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    std::ofstream(data + "/KVTXT.INI", std::ios::binary)
        << "[Defined Tables]\r\nnotes.csv=notes\r\n\r\n[notes]\r\nFILE=notes.csv\r\nFLN=0\r\nTT=Comma\r\nCharset=ANSI\r\n"
           "FIELD1=ID,NUMERIC,3,0,3,0,\r\nFIELD2=TEXT,VARCHAR,5,0,5,0,\r\n";
    std::ofstream(data + "/notes.csv", std::ios::binary) << "1,short\r\n2,much too long\r\n";
  }
  ~TextConfiguration() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir, data;
};

inline const TextConfiguration& configuration() {
  static TextConfiguration shared;
  return shared;
}

// The dBASE driver's connection keys (DbfConnection::connectInit), read
// after the engine's: Compatibility (COMP), LockCompatibility (LCOMP),
// Locking (LCK), CreateType (CT, default DBASE5) and MacFileInfo (MFI).
// Words are compared without regard to case; an unknown lock word selects
// the default, an unknown dialect fails the connect with S1009.
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "util/memory/ram.h"

#include <cstring>
#include <strings.h>

namespace {

// Used when MacFileInfo is not given: five entries of four characters, each followed by a comma
// except the last, so the second entry starts at offset 5.
const char defaultMacFileInfo[] = "FOXX,F+DB,F+DT,F+IX,FCDX";

// LockCompatibility words, compared whole; "K+V" does not match "K+VVirtual", so at most one entry
// applies.
const struct {
  const char* word;
  uint32_t scheme;
} lockSchemes[] = {
    {"K+VVirtual", dbfLockKvVirtual},
    {"K+V", dbfLockKv},
    {"FOX", dbfLockFox},
    {"CLIPPER", dbfLockClipper},
};

const struct {
  const char* word;
  uint16_t level;
} lockLevels[] = {
    {"NONE", dbfLockNone},
    {"FILE", dbfLockFile},
};

// Each name is three letters and a terminator, in DbfExtension order; connectInit copies the whole
// table into extensions_.
const char extensionNames[dbfExtCount][4] = {"DBF", "DBT", "FPT", "MDX", "NDX", "NTX", "CDX", "IDX"};

// A null value, meaning the key was not given, matches no word, so that key takes its default.
int same(const unsigned char* value, const char* word) {
  return value && strcasecmp(reinterpret_cast<const char*>(value), word) == 0;
}

}  // namespace

KvStatus DbfConnection::connectInit(KvValueParser* parser) {
  if (getConnectOptions(parser) != kvSuccess) return kvFailure;

  unsigned char* value = nullptr;
  if (getConnectionValue(parser, "COMP", "Compatibility", nullptr, &value, nullptr) != kvSuccess)
    return kvFailure;
  // Only the word DBASE turns ANSI comparison off; any other word, or no value, leaves it on.
  ansiCompare_ = same(value, "DBASE") ? 0 : 1;
  ramFree(value);

  value = nullptr;
  if (getConnectionValue(parser, "LCOMP", "LockCompatibility", nullptr, &value, nullptr) != kvSuccess)
    return kvFailure;
  lockScheme_ = dbfLockDbase;
  for (const auto& entry : lockSchemes)
    if (same(value, entry.word)) lockScheme_ = entry.scheme;
  ramFree(value);

  value = nullptr;
  if (getConnectionValue(parser, "LCK", "Locking", nullptr, &value, nullptr) != kvSuccess) return kvFailure;
  lockingLevel_ = dbfLockRecord;
  for (const auto& entry : lockLevels)
    if (same(value, entry.word)) lockingLevel_ = entry.level;
  ramFree(value);

  value = nullptr;
  if (getConnectionValue(parser, "CT", "CreateType", "DBASE5", &value, nullptr) != kvSuccess) return kvFailure;
  // A missing or empty value counts as DBASE5. For an unknown name, the error is recorded with the
  // value before it is freed, and the connect fails.
  int known = setCreateType(value && value[0] ? value : kvU("DBASE5"));
  if (!known) addKeyValueError("CreateType", value);
  ramFree(value);
  if (!known) return kvFailure;
  // A dialect that option 1045 set before the connect replaces the key's dialect; it is applied
  // once and then cleared.
  if (pendingCreateType_ != noPendingCreateType) {
    useCreateType(pendingCreateType_);
    pendingCreateType_ = noPendingCreateType;
  }

  std::memcpy(extensions_, extensionNames, sizeof(extensions_));

  value = nullptr;
  if (getConnectionValue(parser, "MFI", "MacFileInfo", defaultMacFileInfo, &value, nullptr) != kvSuccess)
    return kvFailure;
  // Replaces any earlier string; the connection owns the new one and frees it in its destructor.
  ramFree(macFileInfo_);
  macFileInfo_ = value;
  return kvSuccess;
}

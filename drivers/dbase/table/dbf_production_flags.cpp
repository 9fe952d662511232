// The table header's production flags; see dbf_production_flags.h.
#include "drivers/dbase/table/dbf_production_flags.h"

#include "drivers/dbase/table/dbf_header.h"
#include "util/byte_order.h"
#include "util/charsets/charset.h"
#include "util/error_mark.h"
#include "util/os/bos.h"

#include <cstring>
#include <vector>

namespace {

// Byte offsets and sizes of the table header and the .MDX layout described in
// dbf_production_flags.h; the tag count is one byte, and more than mdxMaxTags tags is taken as an
// unreadable file.
enum : uint32_t {
  productionByteAt = 28,
  descriptorFlagAt = 31,
  mdxHeaderBytes = 48,
  mdxTagCountAt = 28,
  mdxMaxTags = 47,
  mdxDirectoryAt = 512,
  mdxEntryBytes = 32,
  mdxBlockBytes = 512,
  mdxKeyTextAt = 24,
  mdxKeyTextBytes = 220,
};

// Closes the .MDX on every return of mdxKeys; a zero handle means the open never succeeded.
struct OpenFile {
  int file = 0;
  ~OpenFile() {
    if (file) kvIgnoreStatus(bosFileClose(file));
  }
};

// The table's sibling of that extension (in the case of the table's).
std::string sibling(const std::string& tablePath, const char* ext) {
  std::string path = tablePath;
  const size_t n = path.size();
  // No extension of three characters after a dot gives an empty path, which
  // dbfFollowProductionFile takes as no production file.
  if (n < 4 || path[n - 4] != '.') return std::string();
  // The case of the extension's first letter decides the whole new extension: "T.dbf" with "MDX"
  // gives "T.mdx".
  const bool lower = kvCharIsLower(uint8_t(path[n - 3]));
  for (size_t i = 0; i < 3; ++i) path[n - 3 + i] = lower ? char(kvToLower(uint8_t(ext[i]))) : ext[i];
  return path;
}

// A KEY text without the blanks around it, in upper case.
std::string keyName(const unsigned char* text, size_t limit) {
  // The text ends at its first NUL or at limit; then blanks are trimmed and letters raised, so "
  // name " compares as "NAME".
  size_t length = 0;
  while (length < limit && text[length]) ++length;
  size_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  while (length > start && text[length - 1] == ' ') --length;
  std::string name(reinterpret_cast<const char*>(text) + start, length - start);
  for (char& c : name) c = char(kvToUpper(uint8_t(c)));
  return name;
}

// The KEY texts of the .MDX's tags; false when it cannot be read whole.
bool mdxKeys(const std::string& path, std::vector<std::string>* keys) {
  unsigned char name[bosPathBytes];
  // The path and its NUL must fit the buffer the file layer takes.
  if (path.size() >= sizeof(name)) return false;
  std::memcpy(name, path.c_str(), path.size() + 1);
  OpenFile mdx;
  if (bosFileOpen(name, 0, &mdx.file) != kvSuccess) return false;
  unsigned char header[mdxHeaderBytes];
  uint32_t got = 0;
  if (bosFileRead(mdx.file, 0, header, sizeof(header), &got) != kvSuccess || got < sizeof(header)) return false;
  const uint32_t tags = header[mdxTagCountAt];
  if (tags > mdxMaxTags) return false;
  // Entries count from 1: tag 1's entry is at 512 + 32 = 544, and a tag header in block 3 has its
  // KEY text at 3 * 512 + 24 = 1560.
  for (uint32_t t = 1; t <= tags; ++t) {
    unsigned char entry[4];
    if (bosFileRead(mdx.file, mdxDirectoryAt + int64_t(t) * mdxEntryBytes, entry, 4, &got) != kvSuccess || got < 4)
      return false;
    unsigned char key[mdxKeyTextBytes];
    const int64_t at = int64_t(kvGetU32LE(entry)) * mdxBlockBytes + mdxKeyTextAt;
    if (bosFileRead(mdx.file, at, key, sizeof(key), &got) != kvSuccess || got < sizeof(key)) return false;
    keys->push_back(keyName(key, sizeof(key)));
  }
  return true;
}

}  // namespace

KvStatus dbfFollowProductionFile(int handle, const std::string& tablePath, DbfFlagsFollow follow) {
  if (follow == DbfFlagsFollow::none) return kvSuccess;
  unsigned char prefix[dbfPrefixBytes];
  uint32_t got = 0;
  if (bosFileRead(handle, 0, prefix, sizeof(prefix), &got) != kvSuccess) return kvFailure;
  // A header too short to hold the prefix, or a dBASE II table, is left untouched and counts as
  // success.
  if (got < sizeof(prefix) || prefix[0] == dbfVersionDbase2) return kvSuccess;
  const uint32_t headerLength = kvGetU16LE(prefix + 8);
  const std::string mdx = sibling(tablePath, "MDX"), cdx = sibling(tablePath, "CDX");
  if (mdx.empty()) return kvSuccess;
  const bool hasMdx = bosexist(kvU(mdx.c_str())) != 0;
  const bool production = hasMdx || bosexist(kvU(cdx.c_str())) != 0;
  // With set and no production file, byte 28 keeps its value; a byte already right is not written
  // again.
  if (follow == DbfFlagsFollow::reset || production) {
    const uint8_t flag = production ? 1 : 0;
    if (prefix[productionByteAt] != flag && bosFileWrite(handle, productionByteAt, &flag, 1) != kvSuccess)
      return kvFailure;
  }
  std::vector<std::string> keys;
  if (hasMdx) {
    // Messages of a failed .MDX read are dropped; the field flags then stay as they are while the
    // header flag was still written.
    KvErrorMark mark;
    const bool read = mdxKeys(mdx, &keys);
    mark.dropNew();
    if (!read) return kvSuccess;
  }
  // The descriptors up to the 0x0D that ends them, inside the header.
  for (uint32_t at = dbfPrefixBytes; at + dbfDescriptorBytes < headerLength; at += dbfDescriptorBytes) {
    unsigned char descriptor[dbfDescriptorBytes];
    if (bosFileRead(handle, at, descriptor, sizeof(descriptor), &got) != kvSuccess) return kvFailure;
    if (got == 0 || descriptor[0] == dbfDescriptorEnd || got < sizeof(descriptor)) break;
    const std::string field = keyName(descriptor, dbfMaxNameChars + 1);
    bool whole = false;
    for (const std::string& key : keys) whole = whole || key == field;
    // With set, a field no tag keys keeps its flag; reset clears it.
    if (!whole && follow == DbfFlagsFollow::set) continue;
    const uint8_t flag = whole ? 1 : 0;
    if (descriptor[descriptorFlagAt] != flag &&
        bosFileWrite(handle, at + descriptorFlagAt, &flag, 1) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

// Fuzz target of the CREATE/ALTER TABLE rewriter: any text. Besides what
// the sanitizers catch: a rewrite only adds (" NULL", " NOT NULL") or turns
// the ADD list's parentheses into blanks, so every byte of the input that is
// not such a parenthesis appears in the output in order, and the output is
// no shorter than the input.
#include "drivers/tsql/ddl/tsql_ddl.h"
#include "fuzz/fuzz_check.h"
#include "util/error_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;
  KvErrorList list(nullptr, 1);
  KvErrorKeeper::setErrorList(&list);
  KvString out;
  bool changed = false;
  const KvStatus status = tsqlRewriteTableDdl(data, uint32_t(size), &out, &changed);
  KvErrorKeeper::giveUpErrorList();
  FUZZ_CHECK(status == kvSuccess);
  if (!changed) return 0;
  const unsigned char* result = out.getStr();
  FUZZ_CHECK(out.getLength() >= size);
  size_t at = 0;
  for (size_t i = 0; i < size; ++i) {
    while (at < out.getLength() && result[at] != data[i] && !(data[i] == '(' || data[i] == ')')) ++at;
    if (data[i] == '(' || data[i] == ')') {
      while (at < out.getLength() && result[at] != data[i] && result[at] != ' ') ++at;
    }
    FUZZ_CHECK(at < out.getLength());
    ++at;
  }
  return 0;
}

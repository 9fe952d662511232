// Linked into every test program. The test programs never set their locale
// and hold their narrow text as Windows-1252 bytes, as a program passes it
// in the C locale. A program in the C locale whose environment names
// another locale speaks that locale's code set (util/os/bos.h), so the test
// programs name the C locale in their environment too, unless the run
// names one for them in LC_ALL.
#include <cstdlib>

namespace {

struct TestLocale {
  TestLocale() { setenv("LC_ALL", "C", 0); }
} testLocale;

}  // namespace

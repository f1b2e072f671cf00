/*
 * Keeps the test classes that register themselves during static initialisation and runs them with
 * QTest. "-class Name" is taken out of the arguments and limits the run to that class; every other
 * argument goes to each qExec unchanged.
 */
#include "support/TestRegistry.h"

#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

std::vector<TTestEntry>& TestRegistry() {
  // A function-local static is built on first use, so registrars in any file can add entries
  // during static initialisation whatever order the files are initialised in.
  static std::vector<TTestEntry> registry;
  return registry;
}

int RunRegisteredTests(int argc, char** argv) {
  const char* only = nullptr;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-class") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  int failed = 0;
  bool ran = false;
  for (const TTestEntry& entry : TestRegistry()) {
    if (only && std::strcmp(only, entry.Name) != 0) continue;
    ran = true;
    std::unique_ptr<QObject> test(entry.Create());
    // Each class gets a fresh object that is deleted after its run; qExec's failure counts are
    // summed over all classes.
    failed += QTest::qExec(test.get(), int(args.size()), args.data());
  }
  // Exit code 2 means the named class is unknown or nothing is registered, 1 means some test
  // failed, and 0 means all passed.
  if (!ran) {
    std::fprintf(stderr, "no test class named %s\n", only ? only : "(any)");
    return 2;
  }
  return failed == 0 ? 0 : 1;
}

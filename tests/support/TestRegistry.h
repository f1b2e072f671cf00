#pragma once
#include <QObject>
#include <functional>
#include <vector>

// Every test class registers itself so one executable per folder can run any
// one class (ctest passes "-class Name") or all of them.
struct TTestEntry {
  const char* Name;
  std::function<QObject*()> Create;
};

std::vector<TTestEntry>& TestRegistry();

struct TTestRegistrar {
  TTestRegistrar(const char* name, std::function<QObject*()> create) {
    TestRegistry().push_back({name, std::move(create)});
  }
};

#define PLENDO_TEST(ClassName) \
  static TTestRegistrar ClassName##Registrar(#ClassName, [] { return new ClassName; });

// Runs the registered classes; argv may start with "-class Name".
int RunRegisteredTests(int argc, char** argv);

/*
 * Starts the program and returns RunPlendo's exit code.
 */
#include <QApplication>

#include "app/PlendoApplication.h"

int main(int argc, char** argv) {
  return RunPlendo(argc, argv);
}

// The main of a program that links several Qt test files: theirs are compiled under other
// names (tests/CMakeLists.txt), each the same call.
#include "arayuz/qt_ortam.hpp"

int main(int argc, char** argv) { return kestrova::test::qt_test_ana(argc, argv); }

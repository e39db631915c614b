// The yardstick for start-up time: the smallest C++ program that prints a line, linked
// statically against the C++ runtime.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}

// The baseline of the start-up benchmark: a C++ program that does next to
// nothing but, like the server, loads the C++ runtime and prints a line.
#include <iostream>

int main() {
    std::cout << "hello\n";
    return 0;
}

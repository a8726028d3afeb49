#include <cstdio>

int main() {
  std::puts("quillcut 0.1.0");
  return 0;
}

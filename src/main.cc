#include <cstdio>

int main() {
  std::printf("zuno-pyra\n");
  return 0;
}

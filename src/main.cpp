#include "lib/run.h"

int main(int argc, char** argv) {
  orvyn::run(argc, argv);
}

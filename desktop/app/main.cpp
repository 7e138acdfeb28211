// Lumenscrivet: the process entry does nothing but start the program.
#include "desktop/app/start_up.h"

int main(int argc, char** argv) {
  lumen::desktop::run(argc, argv);
  return 0;
}

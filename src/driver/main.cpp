// The tessik executable: everything happens in the library's run_main.
#include "driver/driver.h"

int main(int argc, char** argv) { return tessik::run_main(argc, argv); }

#include "run/run_once.h"
#include "runtime/errors.h"
#include "runtime/host/host_dos.h"

int main() {
  quorin::host::HostDos dos;
  quorin::runProgram(dos, [] { quorin::runOnce(); });
}

// The entry routine. Command-line arguments are ignored.
#include "ui/message_loop.h"

int main() {
    RunMeter();
}

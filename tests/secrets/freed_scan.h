// A test build's look into freed memory: while armed, every block given back
// through operator delete is searched for a marker's bytes before it goes,
// and the blocks that held one are counted. A secret that wipes itself never
// shows up there.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::testing {

// Starts counting, looking for each of the byte forms given (at most 8, each
// at most 64 bytes; the views must outlive the scan).
void ArmFreedScan(std::initializer_list<std::string_view> forms);
// Stops counting; gives the blocks freed since ArmFreedScan that held a form.
size_t DisarmFreedScan();

}  // namespace tavrin::testing

// Step 6 of start-up: everything the window needs that can be missing at
// run time.
#pragma once

// Makes sure the compiled-in resources are registered and binds the image
// library (through its own fall-back search when start-up could not load
// it). Throws std::runtime_error with the reason when something is missing.
void load_remaining_modules();

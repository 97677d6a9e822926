#pragma once

// Qt 6 reads file names and arguments as UTF-8 only: where the environment
// names no locale at all, it switches to C.UTF-8 itself and says so on
// standard error, a line that scripts reading that stream take for an error.
// Called before the application object, this makes the same choice quietly.
// Qt 5 keeps the environment as it is.
void preferUtf8Locale();

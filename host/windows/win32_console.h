#pragma once

// Gives a program of the Windows GUI subsystem a console for its diagnostic output: the console
// of the parent process when it was started from one, else a new console while a debugger is
// attached. Without either it stays silent, as a program started from Explorer should.
void attachConsole();

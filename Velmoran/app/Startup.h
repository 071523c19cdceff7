#pragma once
// The program's start-up, shared by `velmoran` and test programs built on it: the command line,
// the document, the splash, the main window, and the command runner when commands are given.

#include <functional>

class CMainFrame;
class CVelmoranDoc;

// Called once the main window and its command table exist, before anything runs: a test program
// adds its own commands here.
using CommandExtension = std::function<void(CMainFrame& frame, CVelmoranDoc& doc)>;

// Runs the program to its end and returns its exit status.
int RunProgram(int argc, char* argv[], const CommandExtension& extend = {});

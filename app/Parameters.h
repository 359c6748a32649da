#pragma once
#include <string>
#include <vector>

class CVnInstModule;

// Outcome of reading the command-line arguments.
struct VnArguments
{
    std::string refusal;    // the first refused parameter value: nothing runs, exit 87
    std::string scriptPath; // the last argument that is not a parameter (one naming a file never is,
                            // unless it begins with '-' or '/')
};

// Applies argv[1..] to the module by the command-line rules.
VnArguments ParseArguments(CVnInstModule& module, int argc, char** argv);

// Multibyte-aware: the first of the given single-byte characters in text, or null.
const char* FindFirstOfMb(const char* text, const char* characters);
// Multibyte-aware: the last occurrence of c in text, or null.
const char* FindLastMb(const char* text, char c);
// Multibyte-aware comparison without regard to case.
bool EqualsNoCaseMb(const char* a, const char* b);

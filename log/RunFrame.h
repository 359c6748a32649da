#pragma once
// The detail lines that frame one run of the engine in the "Common" log: the process entry writes
// them, vnlog finds runs by them. Free of <windows.h>.
namespace VnRunFrame {
inline constexpr char kInvoked[] = "--------> Installer Invoked <--------";
inline constexpr char kVersion[] = "Installer Version: ";
inline constexpr char kNoVersion[] = "Version not specified or error";
inline constexpr char kPath[] = "Installer Path: ";
inline constexpr char kCommandLine[] = "Installer Command line: ";
inline constexpr char kReturns[] = "Installer returns ";
inline constexpr char kExits[] = "<-------------- Installer Exits";
} // namespace VnRunFrame

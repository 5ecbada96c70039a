// How keys, pass phrases and payloads reach a local cipher tool run.
#pragma once

// On the command line every tool accepts them, but any local user can read a command line; on standard
// input (the tool's -stdin option) only the run itself sees them.
enum class TrxSecrets { OnCommandLine, OnStandardInput };

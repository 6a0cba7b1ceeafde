// Opening the data files models are read from and written to.
#pragma once

#include <fstream>
#include <memory>
#include <string>

namespace quillo {

enum TFileStreamMode {
  fmOpenReadShareDenyWrite,  // reading; others may read but not write
  fmOpenReadShareDenyNone,   // reading; others may do anything
  fmCreate                   // writing; an existing file is emptied
};

// A binary file stream in the given mode. Reading a file that does not exist
// raises Exception "File not found: \"<name>\""; a file that exists but cannot
// be opened raises Exception "Cannot open file \"<name>\". <reason>".
std::unique_ptr<std::fstream> OpenDataStream(const std::string& fileName, TFileStreamMode mode);

// Whether a file of that name exists.
bool DataFileExists(const std::string& fileName);

}  // namespace quillo

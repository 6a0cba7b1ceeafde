// Checks that a zip archive (a zipped COLLADA .zae) unpacks as its central
// directory says, before a reader that trusts it sees it (internal to the
// formats layer): every entry is stored or deflated, lies within the
// archive, and unpacks to the size and CRC-32 the directory gives, at most
// `maxBytes` in all (a zip bomb is refused before it is unpacked). Zip64
// archives and encrypted entries are refused. Raises Exception "ZIP: what is
// wrong" naming the entry. Reads only `bytes`.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillo {

void CheckZipArchive(std::string_view bytes, std::uint64_t maxBytes);

}  // namespace quillo

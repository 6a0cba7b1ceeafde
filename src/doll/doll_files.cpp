#include "doll/doll_files.h"

#include "base/embedded_file.h"

namespace quillo {
namespace {
QUILLO_EMBED(quillo_kelmar_smd, QUILLO_ASSETS_DIR "/kelmar.smd")
QUILLO_EMBED(quillo_walkhm_smd, QUILLO_ASSETS_DIR "/walkhm.smd")
}  // namespace
}  // namespace quillo

extern "C" const unsigned char quillo_kelmar_smd_data[], quillo_kelmar_smd_end[];
extern "C" const unsigned char quillo_walkhm_smd_data[], quillo_walkhm_smd_end[];

namespace quillo {

std::span<const unsigned char> DollModelSmd() { return {quillo_kelmar_smd_data, quillo_kelmar_smd_end}; }
std::span<const unsigned char> DollWalkSmd() { return {quillo_walkhm_smd_data, quillo_walkhm_smd_end}; }

}  // namespace quillo

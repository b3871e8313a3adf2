// Image identity as the run computes it: the cartridge loader's header
// (size repair and ROM-database correction) gives the PRG ROM and the
// metadata record whose digests the descriptor carries.
#include "tools/cycgen.h"
#include "machine/cart.h"
#include <cstring>

bool gen_image_identity_from_loader(const std::vector<uint8_t>& file, GenImage* img, std::string* err) {
    CartHeader h;
    memset(&h, 0, sizeof h);
    if (!cart_load_image_header(file.data(), file.size(), &h)) {
        *err = "the cartridge loader refuses this image";
        return false;
    }
    if (h.prg_size < 4096 || file.size() < h.data_offset + (uint64_t)h.prg_size) {
        *err = "image is shorter than its PRG ROM";
        return false;
    }
    img->prg.assign(file.begin() + h.data_offset, file.begin() + h.data_offset + h.prg_size);
    img->pages = h.prg_size / 4096;
    img->mapper = h.mapper;
    img->prg_digest = gen_fnv1a(img->prg.data(), img->prg.size());
    GenMetadata m{h.prg_size, h.chr_size, h.prg_ram, h.prg_nvram, h.chr_ram, h.chr_nvram, h.mapper, h.submapper,
                  h.nes2, h.four_screen, h.vertical, h.battery, h.trainer, h.timing, h.console_type};
    img->metadata_digest = gen_metadata_digest(m);
    return true;
}

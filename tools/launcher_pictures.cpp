// Writes the launcher's placeholder pictures into <dir>: box art, pad
// pictures (pad_nes.tga 24-bit so the launcher keys its background out),
// the four verdict marks, the memory card, the Transfer Pak and
// its five cartridge icons (empty and four colours), and the flag sheet
// flags.png (26 x 26 cells; a few tricolours, the rest empty).
#include <cstdio>
#include <cstring>
#include <stb/stb_image_write.h>
#include <string>
#include <vector>

namespace {

// Draws simple pictures in memory out of filled rectangles and writes each into the directory
// given as the first argument. An Image owns its pixels; later fills overwrite earlier ones, so
// backgrounds are drawn first and details after them. The TGA pictures are written one by one, and
// the flag sheet goes out last as a PNG. A failed write does not stop the rest, but it makes the
// exit code 1.
struct Image {
    int w, h, comp;
    std::vector<unsigned char> px;
    // The vector starts zeroed, so with four components whatever is never filled stays fully
    // transparent.
    Image(int width, int height, int components) : w(width), h(height), comp(components), px((size_t)width * height * components) {}
    // x1 and y1 are exclusive, and the right and lower edges are clipped to the image. The start
    // is not clipped, so x0 and y0 must not be negative. Alpha is stored, not blended, and is
    // ignored with three components.
    void fill(int x0, int y0, int x1, int y1, unsigned r, unsigned g, unsigned b, unsigned a = 255) {
        for (int y = y0; y < y1 && y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                // Rows follow each other without padding. In a 320 wide picture with 3 components,
                // pixel (20, 30) starts at (30 * 320 + 20) * 3 = 28860.
                unsigned char* p = &px[((size_t)y * w + x) * comp];
                p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b;
                if (comp == 4) p[3] = (unsigned char)a;
            }
    }
};

bool tga(const std::string& dir, const char* name, const Image& img) {
    // A global switch of the stb writer, set before the write so that the file comes out
    // uncompressed.
    stbi_write_tga_with_rle = 0;
    return stbi_write_tga((dir + "/" + name).c_str(), img.w, img.h, img.comp, img.px.data()) != 0;
}

// A picture of a pad: a rounded body with a cross and two buttons on a
// flat background (keyed out in 24-bit pictures).
Image pad_picture(int comp) {
    Image img(320, 160, comp);
    // With four components the background gets alpha 0; with three there is no alpha, and the flat
    // magenta itself is what remains to key on.
    img.fill(0, 0, 320, 160, 255, 0, 255, comp == 4 ? 0 : 255);
    img.fill(20, 30, 300, 130, 60, 60, 66);
    // This bar and the next overlap from 70 to 90 both ways, which makes the cross.
    img.fill(50, 70, 110, 90, 20, 20, 20);
    img.fill(70, 50, 90, 110, 20, 20, 20);
    img.fill(220, 75, 240, 95, 200, 40, 40);
    img.fill(255, 75, 275, 95, 200, 40, 40);
    img.fill(140, 80, 180, 90, 30, 30, 30);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: launcher_pictures <dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    // Collected with &=, which does not short-circuit: each picture is still attempted after one
    // has failed.
    bool ok = true;
    Image box(256, 352, 4);
    box.fill(0, 0, 256, 352, 30, 34, 44);
    box.fill(16, 16, 240, 120, 229, 50, 39);
    box.fill(16, 300, 240, 336, 236, 236, 238);
    ok &= tga(dir, "boxart.tga", box);
    ok &= tga(dir, "pad_nes.tga", pad_picture(3));
    ok &= tga(dir, "pad.tga", pad_picture(4));
    const struct {
        const char* name;
        unsigned r, g, b;
    } verdicts[] = {{"verdict_ok.tga", 70, 227, 155},
                    {"verdict_warn.tga", 245, 178, 60},
                    {"verdict_bad.tga", 229, 50, 39},
                    {"verdict_none.tga", 138, 142, 150}};
    for (const auto& v : verdicts) {
        Image img(48, 48, 4);
        img.fill(8, 8, 40, 40, v.r, v.g, v.b);
        ok &= tga(dir, v.name, img);
    }
    Image card(96, 128, 4);
    card.fill(0, 0, 96, 128, 90, 96, 110);
    card.fill(12, 12, 84, 60, 236, 236, 238);
    ok &= tga(dir, "memcard.tga", card);
    Image pak(110, 140, 4);
    pak.fill(0, 0, 110, 140, 70, 74, 84);
    pak.fill(15, 10, 95, 60, 36, 38, 44);
    pak.fill(25, 100, 85, 130, 120, 124, 134);
    ok &= tga(dir, "tpak_empty.tga", pak);
    const struct {
        const char* name;
        unsigned r, g, b, a;
    } carts[] = {{"cart_empty.tga", 138, 142, 150, 96},
                 {"cart_red.tga", 229, 50, 39, 255},
                 {"cart_blue.tga", 40, 110, 230, 255},
                 {"cart_yellow.tga", 245, 200, 40, 255},
                 {"cart_green.tga", 60, 190, 90, 255}};
    for (const auto& c : carts) {
        Image img(56, 56, 4);
        img.fill(10, 4, 46, 52, c.r, c.g, c.b, c.a);
        // The label needs the icon's alpha too, since a fill replaces it: with the default 255 the
        // label of the empty cartridge would be opaque on a body of alpha 96.
        img.fill(16, 12, 40, 30, 236, 236, 238, c.a);
        ok &= tga(dir, c.name, img);
    }

    // Flag sheet: cells of 30 x 20.
    const int cw = 30, ch = 20;
    // 26 columns by 26 rows make 780 x 520 pixels.
    Image flags(26 * cw, 26 * ch, 4);
    struct Flag {
        const char* code;
        bool vertical;
        unsigned c[3][3];
    } tricolours[] = {
        {"FR", true, {{0, 85, 164}, {255, 255, 255}, {239, 65, 53}}},
        {"IT", true, {{0, 146, 70}, {255, 255, 255}, {206, 43, 55}}},
        {"IE", true, {{22, 155, 98}, {255, 255, 255}, {255, 136, 62}}},
        {"DE", false, {{0, 0, 0}, {221, 0, 0}, {255, 206, 0}}},
        {"NL", false, {{174, 28, 40}, {255, 255, 255}, {33, 70, 139}}},
        {"AT", false, {{200, 16, 46}, {255, 255, 255}, {200, 16, 46}}},
    };
    for (const Flag& f : tricolours) {
        // The second letter of the code picks the column and the first the row: FR starts at x =
        // 17 * 30 = 510, y = 5 * 20 = 100.
        int x0 = (f.code[1] - 'A') * cw, y0 = (f.code[0] - 'A') * ch;
        for (int band = 0; band < 3; band++) {
            const unsigned* c = f.c[band];
            // Multiplying before dividing puts the edges at 0, 10, 20 and 30 within the cell.
            if (f.vertical) flags.fill(x0 + band * cw / 3, y0, x0 + (band + 1) * cw / 3, y0 + ch, c[0], c[1], c[2]);
            else flags.fill(x0, y0 + band * ch / 3, x0 + cw, y0 + (band + 1) * ch / 3 + (band == 2 ? ch % 3 : 0), c[0], c[1], c[2]);
        }
    }
    // The last argument is the length of a row in bytes, here 780 * 4 = 3120.
    ok &= stbi_write_png((dir + "/flags.png").c_str(), flags.w, flags.h, 4, flags.px.data(), flags.w * 4) != 0;
    if (!ok) fprintf(stderr, "launcher_pictures: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

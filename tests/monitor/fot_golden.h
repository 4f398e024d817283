// Golden snapshot files built byte by byte from the ZAP<n>.FOT layout, shared by the file tests
// and the drawing tests.
#pragma once

#include <string>
#include <vector>

#include "fot_fixture.h"

// Layout A: a 7-bit spectrum of version 3.02, header, marker, one byte per sample.
inline std::string layoutAFile() {
    std::string f =
        "NVER=3.02\r\nNK=02\r\nREG=2\r\nND=5\r\nMASSP=3\r\nMASSIG=1\r\nNDV=1234\r\nSIN=100\r\n"
        "DEV=2.5\r\nF0=24\r\nPOWER=7\r\nSLED=0\r\nN0=10\r\n"
        "Primechanie:\xCF\xF0\xEE\xE1\xE0. 1\r\nNMax=200\r\nAmpSig=777\r\nSIGNAL\r\n";
    const char head[9] = {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05};
    f.append(head, 9);
    for (int i = 0; i < 214; ++i) f.push_back(static_cast<char>((i * 3) % 128));
    return f;
}

// Layout D: an extended spectrum of version 8.981 with parameter block, interference section
// and the packed spectrum in little-endian words. `words` per and interference words by model.
struct LayoutD {
    int model;
    std::vector<int> per;
    std::vector<int> pom;
    std::vector<int> sig;
    std::string dateTime = "05.03.2024 9:07:05";

    explicit LayoutD(int mdl) : model(mdl), per(70), pom(mdl == 33 ? 80 : 40), sig(125) {
        for (int i = 0; i < 70; ++i) per[i] = 0x0100 * i + 0x3D;  // '=' bytes in the block
        per[0] = 4711;
        per[1] = 4321;           // vnum, register 299
        per[319 - 298] = model;  // tip
        per[318 - 298] = 12;     // Ver1
        // Words that decoding the spectrum derives: frequency, deviation, scale, window start.
        per[333 - 298] = 24;
        per[334 - 298] = 32768;
        per[335 - 298] = 200;
        per[338 - 298] = 1;
        per[339 - 298] = 4 + 2;
        for (std::size_t i = 0; i < pom.size(); ++i) pom[i] = static_cast<int>(0x3A0D + i);  // ':' and CR
        sig[0] = 0xE000 + 16 * 4 + 1;
        sig[1] = 256 * 200 + 12;
        sig[2] = 2 * 64 + 1;
        sig[3] = 0x2345;
        sig[4] = 0;  // replaced by amp when written
        for (int i = 12; i < 125; ++i) sig[i] = (i % 3) ? 0x8000 + 256 * (i % 100) + (i % 90) : 300 + i;
    }

    std::string bytes(int amp) const {
        std::string f =
            "NVER=8.981\r\nVerBP=350\r\nREG=9\r\nND=1\r\nF0= 24.50\r\nAmpSig=1000\r\n"
            "ANorm=15000\r\nKUsil=1.5\r\nAKor=50000\r\nDATE_TIME=" +
            dateTime + "\r\nPrimechanie:a.b\r\nPER=70\r\n";
        for (int w : per) f += be16(w);
        f += "\r\npomeha\r\n";
        for (int w : pom) f += be16(w);
        f += "\r\nSIGNAL\r\n";
        for (std::size_t i = 0; i < sig.size(); ++i) f += le16(i == 4 ? amp : sig[i]);
        return f;
    }
};

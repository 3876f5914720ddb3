// seeds.cpp - writes the seed streams for the GDSII fuzz target into a folder.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gds/writer.h"

namespace {

using gds::Point;

// The path is the folder, a slash and the name, so the folder must already exist: ofstream creates
// files, not directories. The temporary stream is flushed and closed at the end of the statement,
// and binary mode keeps the bytes unchanged.
void Save(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const gds::Timestamps t = gds::TimestampsOf(2026, 1, 1, 0, 0, 0);
  {
    std::string s;
    gds::Writer w(s);
    w.BeginLibrary("LIB", 0.001, 1e-9, t);
    w.BeginCell("TOP", t);
    w.Box({1, 0}, {0, 0}, {100, 100});
    w.EndCell();
    w.EndLibrary();
    Save(dir, "box.gds", s);
  }
  {
    std::string s;
    gds::Writer w(s);
    w.BeginLibrary("LIB", 0.001, 1e-9, t);
    w.BeginCell("LEAF", t);
    const Point l[6] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};
    w.Boundary({1, 0}, l);
    const Point spine[4] = {{0, 0}, {100, 0}, {100, 100}, {50, 150}};
    w.Path({2, 0}, spine, 10, 0);
    w.Path({2, 1}, spine, -10, 1);
    w.Path({2, 2}, spine, 11, 2);
    w.Path({2, 4}, spine, 12, 4, 3, -2);
    w.EndCell();
    w.BeginCell("MID", t);
    w.Sref("LEAF", {true, 2.0, 90.0, false, false}, {10, 20});
    w.Aref("LEAF", {false, 1.0, 30.0, false, false}, 3, 2, {0, 0}, {300, 0}, {0, 200});
    w.EndCell();
    w.BeginCell("TOP", t);
    w.Aref("MID", {true, 0.5, 270.0, true, false}, 2, 2, {0, 0}, {0, 1000}, {-1000, 0});
    w.Sref("LEAF", {}, {-5, -5});
    w.EndCell();
    w.EndLibrary();
    Save(dir, "hierarchy.gds", s);
  }
  {
    // Records the reader reads over: TEXT with properties between figures.
    std::string s;
    gds::Writer w(s);
    w.BeginLibrary("LIB", 0.001, 1e-9, t);
    w.BeginCell("A", t);
    w.Box({1, 0}, {0, 0}, {1, 1});
    const char text[] = "\0\4\x0c\0\0\6\x0d\2\0\1\0\6\x16\2\0\0\0\x0c\x10\3\0\0\0\7\0\0\0\7"
                        "\0\x0a\x19\6label\0\0\6\x2b\2\0\1\0\6\x2c\6v\0\0\4\x11\0";
    s.append(text, sizeof text - 1);
    w.EndCell();
    w.EndLibrary();
    Save(dir, "text.gds", s);
  }
  // Bombs: a few hundred bytes that flatten to 10^8 figures or more
  // vertices than any memory holds, as arrays, nested arrays, a polygon of
  // many vertices and round paths.
  auto bomb = [&](const char* name, auto body) {
    std::string s;
    gds::Writer w(s);
    w.BeginLibrary("LIB", 0.001, 1e-9, t);
    w.BeginCell("A", t);
    w.Box({1, 0}, {0, 0}, {10, 10});
    w.EndCell();
    body(w);
    w.EndLibrary();
    Save(dir, name, s);
  };
  bomb("aref_bomb.gds", [&](gds::Writer& w) {
    w.BeginCell("TOP", t);
    w.Aref("A", {}, 10000, 9999, {0, 0}, {200000, 0}, {0, 199980});
    w.EndCell();
  });
  bomb("nested_aref_bomb.gds", [&](gds::Writer& w) {
    w.BeginCell("MID", t);
    w.Aref("A", {}, 100, 100, {0, 0}, {2000, 0}, {0, 2000});
    w.EndCell();
    w.BeginCell("TOP", t);
    w.Aref("MID", {}, 100, 100, {0, 0}, {200000, 0}, {0, 200000});
    w.EndCell();
  });
  bomb("polygon_bomb.gds", [&](gds::Writer& w) {
    std::vector<Point> stairs = {{0, 0}};
    for (int k = 0; k < 200; ++k) {
      stairs.push_back({(k + 1) * 10, k * 10});
      stairs.push_back({(k + 1) * 10, (k + 1) * 10});
    }
    stairs.push_back({0, 2000});
    w.BeginCell("STAIRS", t);
    w.Boundary({1, 0}, stairs);
    w.EndCell();
    w.BeginCell("TOP", t);
    w.Aref("STAIRS", {}, 1000, 1000, {0, 0}, {2100000, 0}, {0, 2100000});
    w.EndCell();
  });
  bomb("round_path_bomb.gds", [&](gds::Writer& w) {
    std::vector<Point> spine;
    for (int k = 0; k < 200; ++k) spine.push_back({k * 20, (k % 2) * 20});
    w.BeginCell("WIRE", t);
    w.Path({2, 0}, spine, 10, 1);
    w.EndCell();
    w.BeginCell("TOP", t);
    w.Aref("WIRE", {}, 3000, 3000, {0, 0}, {12000000, 0}, {0, 120000});
    w.EndCell();
  });
  return 0;
}

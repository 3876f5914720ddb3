// reader.cpp - the GDSII stream reader: records to cells, then the checks that
// need the whole library (names, cycles, nesting, flattened size, layers).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_map>

#include "gds/flatten.h"
#include "gds/library.h"
#include "gds/records.h"

namespace gds {

// Turns the bytes of a GDSII stream into a Library and refuses input that breaks its structural
// rules. Reader works in three passes: ReadStream decodes records into cells, shapes and
// references, Resolve replaces reference names with cell indices, and Analyse rejects cycles and
// derives depth, figure counts and layers from the children upward. The order matters, since
// references may name cells defined later and the last pass follows the indices. Each step returns
// false on failure after storing a message with the byte offset, and ReadLibrary then empties the
// output. FindCell and TopCells query the finished result.
std::optional<std::uint32_t> Library::FindCell(std::string_view n) const {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].name == n) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Library::FindCellShown(std::string_view shown) const {
  if (const std::optional<std::uint32_t> exact = FindCell(shown)) return exact;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (PrintableName(cells[i].name) == shown) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

std::string PrintableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char h[8];
      std::snprintf(h, sizeof h, "\\x%02x", c);
      out += h;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Relies on the `referenced` flags that Resolve sets, so it gives a meaningful answer once a
// library has been read completely.
std::vector<std::uint32_t> Library::TopCells() const {
  std::vector<std::uint32_t> top;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].referenced) top.push_back(static_cast<std::uint32_t>(i));
  }
  return top;
}

namespace {

using RT = RecordType;

// A view into the input bytes, not a copy. Records can therefore be kept cheaply while an element
// is read, as long as the input span lives.
struct Record {
  std::uint64_t offset = 0;
  std::uint8_t type = 0;
  std::uint8_t dtype = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // data bytes after the 4-byte header
  RT rt() const { return static_cast<RT>(type); }
};

// Big-endian, going through the unsigned type to get the sign: FF FE gives -2.
std::int16_t Be16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}
std::int32_t Be32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift, because a first byte of 0x80 or more would
  // not fit a signed int after moving up 24 bits.
  std::uint32_t u = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                    (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  return static_cast<std::int32_t>(u);
}

// Takes the raw byte rather than the enum, since a malformed record can carry any value.
const char* DataTypeName(std::uint8_t dt) {
  switch (dt) {
    case 0: return "no data";
    case 1: return "bit array";
    case 2: return "2-byte integer";
    case 3: return "4-byte integer";
    case 4: return "4-byte real";
    case 5: return "8-byte real";
    case 6: return "string";
    default: return "unknown";
  }
}

std::string Quote(std::string_view s) { return "\"" + PrintableName(s) + "\""; }

bool IsElementStart(RT t) {
  switch (t) {
    case RT::BOUNDARY: case RT::PATH: case RT::SREF: case RT::AREF:
    case RT::TEXT: case RT::NODE: case RT::BOX:
      return true;
    default:
      return false;
  }
}

// Records that only open or close a library or structure; meeting one inside
// an element means its ENDEL is missing.
bool IsFrame(RT t) {
  switch (t) {
    case RT::HEADER: case RT::BGNLIB: case RT::LIBNAME: case RT::UNITS:
    case RT::ENDLIB: case RT::BGNSTR: case RT::STRNAME: case RT::ENDSTR:
      return true;
    default:
      // The start of another element also counts: elements do not nest, so it too shows that the
      // current one was never closed.
      return IsElementStart(t);
  }
}

// Library-level records read over: optional header records and unknown ones.
bool IsLibrarySkippable(std::uint8_t type) {
  // Types above the last known one are skipped by number; the switch then deals with known types,
  // and those not listed are errors at library level.
  if (type > static_cast<std::uint8_t>(RT::LIBSECUR)) return true;
  switch (static_cast<RT>(type)) {
    case RT::REFLIBS: case RT::FONTS: case RT::ATTRTABLE: case RT::GENERATIONS:
    case RT::FORMAT: case RT::MASK: case RT::ENDMASKS: case RT::LIBDIRSIZE:
    case RT::SRFNAME: case RT::LIBSECUR: case RT::STYPTABLE: case RT::STRTYPE:
    case RT::TAPENUM: case RT::TAPECODE: case RT::RESERVED: case RT::UINTEGER:
    case RT::USTRING: case RT::LINKTYPE: case RT::LINKKEYS:
      return true;
    default:
      return false;
  }
}

// A reference's cell name until every structure is known.
struct PendingName {
  std::string name;
  std::uint64_t offset;
};

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, Library& lib, const Progress& progress)
      : bytes_(bytes), lib_(lib), progress_(progress) {}

  Status Run() {
    // Short-circuiting keeps a later pass from running on incomplete data; the pass that failed
    // has already set status_.
    if (!ReadStream() || !Resolve() || !Analyse()) return status_;
    return Status::Ok();
  }

 private:
  // Returns false on every call, so a caller can record the error and leave with a single return
  // statement.
  bool Fail(std::uint64_t offset, const std::string& what) {
    status_ = Status::Fail("offset " + std::to_string(offset) + ": " + what);
    return false;
  }
  bool FailRec(const Record& r, const std::string& what) {
    return Fail(r.offset, RecordName(r.type) + " record: " + what);
  }

  // The next record; false at a malformed or truncated one, or at the end.
  bool Next(Record& r) {
    std::size_t left = bytes_.size() - pos_;
    if (left == 0) return Fail(pos_, "stream ends before the ENDLIB record");
    if (left < 4) {
      return Fail(pos_, "record header truncated (" + std::to_string(left) + " of 4 bytes)");
    }
    const std::uint8_t* p = bytes_.data() + pos_;
    std::size_t len = (std::size_t{p[0]} << 8) | p[1];
    r.offset = pos_;
    r.type = p[2];
    r.dtype = p[3];
    if (len < 4) return FailRec(r, "record length " + std::to_string(len) + " is less than 4");
    if (len % 2 != 0) return FailRec(r, "odd record length " + std::to_string(len));
    if (len > left) {
      return FailRec(r, "truncated: record length " + std::to_string(len) + ", only " +
                            std::to_string(left) + " bytes left");
    }
    r.data = p + 4;
    r.size = len - 4;
    pos_ += len;
    if (progress_ && ++records_ % 65536 == 0) progress_(static_cast<double>(pos_) / static_cast<double>(bytes_.size()));
    return true;
  }

  // Must succeed before a caller decodes r.data. The size is a minimum, so a longer record passes
  // and its surplus bytes are ignored.
  bool Expect(const Record& r, DataType dt, std::size_t min_size) {
    if (r.dtype != static_cast<std::uint8_t>(dt)) {
      return FailRec(r, "data type " + std::to_string(r.dtype) + " (" + DataTypeName(r.dtype) +
                            "), expected " + DataTypeName(static_cast<std::uint8_t>(dt)));
    }
    if (r.size < min_size) {
      return FailRec(r, "too short: " + std::to_string(r.size) + " data bytes, needs " +
                            std::to_string(min_size));
    }
    return true;
  }
  bool Int16(const Record& r, std::int16_t& v) {
    if (!Expect(r, DataType::Int16, 2)) return false;
    v = Be16(r.data);
    return true;
  }
  bool Int32(const Record& r, std::int32_t& v) {
    if (!Expect(r, DataType::Int32, 4)) return false;
    v = Be32(r.data);
    return true;
  }
  bool Real(const Record& r, double& v) {
    if (!Expect(r, DataType::Real8, 8)) return false;
    v = DecodeReal8(r.data);
    return true;
  }
  bool Ascii(const Record& r, std::string& s) {
    if (!Expect(r, DataType::Ascii, 0)) return false;
    std::size_t n = r.size;
    while (n > 0 && r.data[n - 1] == 0) --n;  // padding to an even length
    // What remains after trimming may be empty: the data "TOP" plus one NUL gives "TOP", and a
    // record of NULs alone gives an empty name.
    s.assign(reinterpret_cast<const char*>(r.data), n);
    return true;
  }
  bool Times(const Record& r, Timestamps& t) {
    if (!Expect(r, DataType::Int16, 24)) return false;
    for (int i = 0; i < 12; ++i) t.words[i] = Be16(r.data + 2 * i);
    return true;
  }

  bool ReadStream() {
    // A text file or anything else must not be taken for a stream whose first
    // "length" happens to fit: the first record is HEADER with one integer.
    if (bytes_.size() < 6 || !CouldBeStream(bytes_.data(), bytes_.size())) {
      return Fail(0, "not a GDSII stream (the first record is not HEADER)");
    }
    Record r;
    if (!Next(r) || !Int16(r, lib_.version)) return false;
    if (!Next(r)) return false;
    if (r.rt() != RT::BGNLIB) return FailRec(r, "expected BGNLIB after HEADER");
    if (!Times(r, lib_.times)) return false;
    bool have_units = false;
    for (;;) {
      if (!Next(r)) return false;
      switch (r.rt()) {
        case RT::LIBNAME:
          if (!Ascii(r, lib_.name)) return false;
          break;
        case RT::UNITS:
          if (!Expect(r, DataType::Real8, 16)) return false;
          lib_.user_units_per_db = DecodeReal8(r.data);
          lib_.meters_per_db = DecodeReal8(r.data + 8);
          if (!(lib_.user_units_per_db > 0) || !(lib_.meters_per_db > 0) ||
              !std::isfinite(lib_.user_units_per_db) || !std::isfinite(lib_.meters_per_db)) {
            return FailRec(r, "units must be positive");
          }
          have_units = true;
          break;
        case RT::BGNSTR:
          if (!have_units) return FailRec(r, "no UNITS record before the first structure");
          if (!ReadStructure(r)) return false;
          break;
        case RT::ENDLIB:
          if (!have_units) return FailRec(r, "no UNITS record in the library");
          return true;  // whatever follows (tape padding) is not read
        default:
          if (!IsLibrarySkippable(r.type)) return FailRec(r, "not expected outside a structure");
          ++lib_.skipped_records;
          break;
      }
    }
  }

  bool ReadStructure(const Record& bgn) {
    Cell cell;
    cell.offset = bgn.offset;
    if (!Times(bgn, cell.times)) return false;
    Record r;
    if (!Next(r)) return false;
    if (r.rt() != RT::STRNAME) return FailRec(r, "expected STRNAME after BGNSTR");
    if (!Ascii(r, cell.name)) return false;
    // The index is the position the cell will take when pushed below. If the name is already
    // known, emplace changes nothing and `it` leads to the first definition, whose offset goes
    // into the message.
    auto [it, fresh] = names_.emplace(cell.name, static_cast<std::uint32_t>(lib_.cells.size()));
    if (!fresh) {
      return FailRec(r, "cell " + Quote(cell.name) + " is defined twice (first at offset " +
                            std::to_string(lib_.cells[it->second].offset) + ")");
    }
    // Pushed before its elements are read, because ReadElement adds shapes and references to the
    // last cell.
    lib_.cells.push_back(std::move(cell));
    for (;;) {
      if (!Next(r)) return false;
      if (r.rt() == RT::ENDSTR) return true;
      if (IsElementStart(r.rt())) {
        if (!ReadElement(r)) return false;
      } else if (r.type > static_cast<std::uint8_t>(RT::LIBSECUR) || r.rt() == RT::STRCLASS) {
        // Unknown record types and STRCLASS are counted and passed over; any other known type at
        // this level is an error.
        ++lib_.skipped_records;
      } else {
        return FailRec(r, "not expected inside a structure outside an element");
      }
    }
  }

  // What one element's records said, read up to its ENDEL.
  struct ElementFields {
    bool have_layer = false, have_dtype = false, have_xy = false, have_sname = false,
         have_colrow = false;
    Record xy, sname_rec, pathtype_rec, colrow_rec;
    std::int16_t layer = 0, dtype = 0, pathtype = 0, cols = 1, rows = 1;
    std::int32_t width = 0, bgnextn = 0, endextn = 0;
    std::int16_t strans = 0;
    double mag = 1.0, angle = 0.0;
    std::string sname;

    std::size_t Points() const { return xy.size / 8; }
    Point XyPoint(std::size_t i) const { return Point{Be32(xy.data + 8 * i), Be32(xy.data + 8 * i + 4)}; }
  };

  bool ReadElement(const Record& start) {
    const RT kind = start.rt();
    if (start.dtype != 0) return Expect(start, DataType::None, 0);
    ElementFields f;
    Record r;
    for (;;) {
      if (!Next(r)) return false;
      if (r.rt() == RT::ENDEL) break;
      if (IsFrame(r.rt())) {
        return FailRec(r, "the " + RecordName(start.type) + " element at offset " +
                              std::to_string(start.offset) + " has no ENDEL");
      }
      if (kind == RT::TEXT || kind == RT::NODE) {
        if (kind == RT::TEXT) ReadTextLayer(r, f);
        continue;  // read over whole
      }
      if (!ReadElementField(r, f)) return false;
    }
    if (kind == RT::TEXT || kind == RT::NODE) {
      ++lib_.skipped_elements;
      if (f.have_layer) AddTextLayer({static_cast<std::uint16_t>(f.layer), static_cast<std::uint16_t>(f.dtype)});
      return true;
    }
    if (!f.have_xy) return MissingRecord(start, "XY");
    if (kind == RT::SREF || kind == RT::AREF) return AddReference(start, f);
    return AddShape(start, f);
  }

  // A text is read over, but its layer is kept: a layer of labels only is
  // told apart from one the cell lacks. A malformed record is no error here.
  static void ReadTextLayer(const Record& r, ElementFields& f) {
    if (r.dtype != static_cast<std::uint8_t>(DataType::Int16) || r.size < 2) return;
    if (r.rt() == RT::LAYER) {
      f.layer = Be16(r.data);
      f.have_layer = true;
    } else if (r.rt() == RT::TEXTTYPE) {
      f.dtype = Be16(r.data);
    }
  }

  void AddTextLayer(LayerKey key) {
    std::vector<LayerKey>& texts = lib_.cells.back().text_layers;
    const auto at = std::lower_bound(texts.begin(), texts.end(), key);
    if (at == texts.end() || *at != key) texts.insert(at, key);
  }

  bool MissingRecord(const Record& start, const char* what) {
    return FailRec(start, std::string("no ") + what + " record before ENDEL");
  }

  // One record inside an element, kept in f.
  bool ReadElementField(const Record& r, ElementFields& f) {
    switch (r.rt()) {
      case RT::LAYER:
        if (!Int16(r, f.layer)) return false;
        f.have_layer = true;
        break;
      case RT::DATATYPE:
      case RT::BOXTYPE:
        if (!Int16(r, f.dtype)) return false;
        f.have_dtype = true;
        break;
      case RT::PATHTYPE:
        if (!Int16(r, f.pathtype)) return false;
        f.pathtype_rec = r;
        break;
      case RT::WIDTH:
        if (!Int32(r, f.width)) return false;
        break;
      case RT::BGNEXTN:
        if (!Int32(r, f.bgnextn)) return false;
        break;
      case RT::ENDEXTN:
        if (!Int32(r, f.endextn)) return false;
        break;
      case RT::XY:
        if (f.have_xy) return FailRec(r, "second XY record in one element");
        if (!Expect(r, DataType::Int32, 0)) return false;
        if (r.size % 4 != 0) return FailRec(r, "length is not a whole number of coordinates");
        if (r.size % 8 != 0) return FailRec(r, "odd coordinate count");
        f.xy = r;
        f.have_xy = true;
        break;
      case RT::SNAME:
        if (!Ascii(r, f.sname)) return false;
        f.sname_rec = r;
        f.have_sname = true;
        break;
      case RT::STRANS:
        if (!Expect(r, DataType::BitArray, 2)) return false;
        f.strans = Be16(r.data);
        break;
      case RT::MAG:
        if (!Real(r, f.mag)) return false;
        if (!(f.mag > 0) || !std::isfinite(f.mag)) return FailRec(r, "magnification must be positive");
        break;
      case RT::ANGLE:
        if (!Real(r, f.angle)) return false;
        if (!std::isfinite(f.angle) || std::fabs(f.angle) > 1e9) return FailRec(r, "angle out of range");
        break;
      case RT::COLROW:
        if (!Expect(r, DataType::Int16, 4)) return false;
        f.cols = Be16(r.data);
        f.rows = Be16(r.data + 2);
        f.colrow_rec = r;
        f.have_colrow = true;
        break;
      default:
        // ELFLAGS, PLEX, PROPATTR, PROPVALUE, text records and unknown ones
        ++lib_.skipped_records;
        break;
    }
    return true;
  }

  // An SREF or AREF: the cell it names is found once the whole stream is read.
  bool AddReference(const Record& start, ElementFields& f) {
    const RT kind = start.rt();
    const std::size_t n = f.Points();
    Cell& cell = lib_.cells.back();
    if (!f.have_sname) return MissingRecord(start, "SNAME");
    Ref ref;
    ref.offset = start.offset;
    ref.is_array = kind == RT::AREF;
    ref.reflect = (static_cast<std::uint16_t>(f.strans) & StransReflect) != 0;
    ref.absolute_mag = (f.strans & StransAbsMag) != 0;
    ref.absolute_angle = (f.strans & StransAbsAngle) != 0;
    ref.mag = f.mag;
    ref.angle = f.angle;
    if (ref.absolute_mag || ref.absolute_angle) {
      lib_.warnings.push_back("offset " + std::to_string(start.offset) + ": " +
                              RecordName(start.type) +
                              " record: absolute magnification or angle placed as relative");
    }
    if (kind == RT::SREF) {
      if (n != 1) return FailRec(f.xy, "SREF needs 1 point, has " + std::to_string(n));
      ref.origin = f.XyPoint(0);
    } else {
      if (!f.have_colrow) return MissingRecord(start, "COLROW");
      if (f.cols <= 0 || f.rows <= 0 || f.cols > MaxArrayCount || f.rows > MaxArrayCount) {
        return FailRec(f.colrow_rec, std::to_string(f.cols) + " columns, " + std::to_string(f.rows) +
                                       " rows: each must be 1 to " +
                                       std::to_string(MaxArrayCount));
      }
      if (n != 3) return FailRec(f.xy, "AREF needs 3 points, has " + std::to_string(n));
      ref.cols = f.cols;
      ref.rows = f.rows;
      ref.origin = f.XyPoint(0);
      ref.col_point = f.XyPoint(1);
      ref.row_point = f.XyPoint(2);
    }
    pending_.push_back({std::move(f.sname), f.sname_rec.offset});
    pending_cell_.push_back(static_cast<std::uint32_t>(lib_.cells.size() - 1));
    cell.refs.push_back(ref);
    return true;
  }

  // A BOUNDARY, BOX or PATH: its points go to the library's one array.
  bool AddShape(const Record& start, const ElementFields& f) {
    const RT kind = start.rt();
    const std::size_t n = f.Points();
    Cell& cell = lib_.cells.back();
    if (!f.have_layer) return MissingRecord(start, "LAYER");
    if (!f.have_dtype) return MissingRecord(start, kind == RT::BOX ? "BOXTYPE" : "DATATYPE");
    Shape s;
    s.offset = start.offset;
    s.layer = {static_cast<std::uint16_t>(f.layer), static_cast<std::uint16_t>(f.dtype)};
    if (lib_.points.size() + n > std::numeric_limits<std::uint32_t>::max()) {
      return FailRec(f.xy, "too many points in the library");
    }
    s.first = static_cast<std::uint32_t>(lib_.points.size());
    if (kind == RT::BOUNDARY) {
      s.kind = ShapeKind::Boundary;
      if (n < 4) {
        return FailRec(f.xy, "boundary has " + std::to_string(n) + " points, fewer than 4");
      }
      std::size_t keep = f.XyPoint(n - 1) == f.XyPoint(0) ? n - 1 : n;
      for (std::size_t i = 0; i < keep; ++i) lib_.points.push_back(f.XyPoint(i));
      s.count = static_cast<std::uint32_t>(keep);
    } else if (kind == RT::BOX) {
      s.kind = ShapeKind::Box;
      if (n != 5) return FailRec(f.xy, "BOX needs 5 points, has " + std::to_string(n));
      Point lo = f.XyPoint(0), hi = lo;
      for (std::size_t i = 1; i < n; ++i) {
        Point p = f.XyPoint(i);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
      }
      lib_.points.insert(lib_.points.end(), {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}});
      s.count = 4;
    } else {
      s.kind = ShapeKind::Path;
      if (f.pathtype != 0 && f.pathtype != 1 && f.pathtype != 2 && f.pathtype != 4) {
        return FailRec(f.pathtype_rec, "unsupported path type " + std::to_string(f.pathtype));
      }
      if (n < 2) return FailRec(f.xy, "path has " + std::to_string(n) + " point, fewer than 2");
      s.pathtype = f.pathtype;
      s.width = f.width;
      if (f.pathtype == 4) {
        s.bgnextn = f.bgnextn;
        s.endextn = f.endextn;
      }
      for (std::size_t i = 0; i < n; ++i) lib_.points.push_back(f.XyPoint(i));
      s.count = static_cast<std::uint32_t>(n);
    }
    cell.shapes.push_back(s);
    return true;
  }

  // Every reference names a defined cell.
  bool Resolve() {
    // seen[c] is the next unresolved reference of cell c. If cell 0 holds two references and cell
    // 1 holds one, the three pending names go to refs 0 and 1 of cell 0 and then ref 0 of cell 1.
    std::vector<std::size_t> seen(lib_.cells.size(), 0);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Cell& parent = lib_.cells[pending_cell_[i]];
      Ref& ref = parent.refs[seen[pending_cell_[i]]++];
      auto it = names_.find(pending_[i].name);
      if (it == names_.end()) {
        return Fail(ref.offset, std::string(ref.is_array ? "AREF" : "SREF") + " record: cell " +
                                    Quote(pending_[i].name) + " is not defined");
      }
      // A cell may name itself here; that passes as a defined name and is caught as a cycle in
      // Analyse.
      ref.cell = it->second;
      lib_.cells[it->second].referenced = true;
    }
    return true;
  }

  // Children before parents, with cycle detection; then depth, flattened
  // figure count and layers, each from the children's.
  bool Analyse() {
    const std::size_t nc = lib_.cells.size();
    std::vector<std::uint8_t> state(nc, 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::uint32_t> order;
    order.reserve(nc);
    struct Frame {
      std::uint32_t cell;
      std::size_t next_ref;
    };
    std::vector<Frame> stack;
    for (std::uint32_t root = 0; root < nc; ++root) {
      if (state[root] != 0) continue;
      stack.push_back({root, 0});
      state[root] = 1;
      while (!stack.empty()) {
        Frame& f = stack.back();
        const Cell& c = lib_.cells[f.cell];
        if (f.next_ref == c.refs.size()) {
          state[f.cell] = 2;
          order.push_back(f.cell);
          stack.pop_back();
          continue;
        }
        const Ref& ref = c.refs[f.next_ref++];
        if (state[ref.cell] == 1) {
          std::string path;
          std::size_t from = 0;
          while (stack[from].cell != ref.cell) ++from;
          for (std::size_t i = from; i < stack.size(); ++i) path += PrintableName(lib_.cells[stack[i].cell].name) + " -> ";
          path += PrintableName(lib_.cells[ref.cell].name);
          return Fail(ref.offset, std::string(ref.is_array ? "AREF" : "SREF") +
                                      " record: reference cycle: " + path);
        }
        if (state[ref.cell] == 0) {
          state[ref.cell] = 1;
          stack.push_back({ref.cell, 0});
        }
      }
    }
    std::map<LayerKey, LayerCount> layers;
    // Copies per distinct child, so a cell placing one leaf 10^5 times
    // merges that leaf's layers once.
    std::vector<std::uint64_t> copies_of(nc, 0);
    std::vector<std::uint32_t> children;
    for (std::uint32_t ci : order) {
      Cell& c = lib_.cells[ci];
      layers.clear();
      std::uint64_t flat = c.shapes.size();
      if (flat > MaxFlatFigures) return FlatTooBig(c, c.offset, "BGNSTR");
      for (const Shape& s : c.shapes) {
        LayerCount& lc = layers[s.layer];
        const FlatSize most = MostFlattenedOf(s);
        ++lc.figures;
        lc.rings += most.rings;
        lc.vertices += most.vertices;
      }
      std::uint32_t depth = 0;
      for (const Ref& ref : c.refs) {
        const Cell& child = lib_.cells[ref.cell];
        std::uint64_t copies = static_cast<std::uint64_t>(ref.cols) * static_cast<std::uint64_t>(ref.rows);
        flat += copies * child.flat_figures;  // <= 2^30 * 10^8 + 10^8: no overflow
        if (flat > MaxFlatFigures) return FlatTooBig(c, ref.offset, ref.is_array ? "AREF" : "SREF");
        if (copies_of[ref.cell] == 0) children.push_back(ref.cell);
        copies_of[ref.cell] += copies;
        depth = std::max(depth, child.depth + 1);
      }
      for (std::uint32_t child : children) {
        // copies * figures <= flat, and a figure makes fewer than 2^19
        // vertices: no overflow.
        for (const LayerCount& lc : lib_.cells[child].layers) {
          LayerCount& sum = layers[lc.key];
          sum.figures += copies_of[child] * lc.figures;
          sum.rings += copies_of[child] * lc.rings;
          sum.vertices += copies_of[child] * lc.vertices;
        }
        copies_of[child] = 0;
      }
      children.clear();
      if (depth > MaxDepth) {
        return Fail(c.offset, "BGNSTR record: cell " + Quote(c.name) + " nests references deeper than " +
                                  std::to_string(MaxDepth) + " levels");
      }
      c.flat_figures = flat;
      c.depth = depth;
      c.layers.clear();
      for (auto& [key, count] : layers) {
        count.key = key;
        c.layers.push_back(count);
      }
    }
    return true;
  }

  bool FlatTooBig(const Cell& c, std::uint64_t offset, const char* record) {
    return Fail(offset, std::string(record) + " record: cell " + Quote(c.name) +
                            " would flatten to more than " + std::to_string(MaxFlatFigures) +
                            " figures");
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  Library& lib_;
  const Progress& progress_;
  std::uint64_t records_ = 0;
  Status status_;
  // Filled while structures are read, then used by Resolve; it also detects duplicate names.
  std::unordered_map<std::string, std::uint32_t> names_;
  std::vector<PendingName> pending_;           // one per reference, in stream order
  std::vector<std::uint32_t> pending_cell_;    // the cell holding it
};

}  // namespace

bool CouldBeStream(const std::uint8_t* bytes, std::size_t size) {
  return size >= 4 && bytes[2] == static_cast<std::uint8_t>(RecordType::HEADER) &&
         bytes[3] == static_cast<std::uint8_t>(DataType::Int16);
}

Status ReadLibrary(std::span<const std::uint8_t> bytes, Library& out, const Progress& progress) {
  out = Library{};
  Status st = Reader(bytes, out, progress).Run();
  if (!st) out = Library{};
  return st;
}

// Views the same bytes as unsigned and copies nothing, so the text has to stay alive during the
// call.
Status ReadLibrary(std::string_view bytes, Library& out) {
  return ReadLibrary(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                   bytes.size()),
                     out);
}

Status ReadLibraryFile(const std::string& path, Library& out) {
  std::error_code ec;
  // Checked before opening, because on some platforms a directory can be opened as a stream and
  // the failure would show up later with a less helpful message. The error_code overload keeps the
  // test from throwing.
  if (std::filesystem::is_directory(path, ec)) return Status::Fail(path + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Fail(path + ": cannot open the file");
  // The extra parentheses around the first argument stop this line from being parsed as a function
  // declaration. The whole file is held in memory while it is read.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Status::Fail(path + ": read error");
  Status st = ReadLibrary(std::span<const std::uint8_t>(bytes), out);
  // Puts the path before the offset message. If the file can't be opened or read, ReadLibrary is
  // never called and `out` keeps its previous contents.
  if (!st) st.message = path + ": " + st.message;
  return st;
}

}  // namespace gds

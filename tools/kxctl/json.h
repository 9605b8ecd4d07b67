// A small JSON value: built by the commands, printed once at the end as the --json document.
#ifndef KXCTL_JSON_H
#define KXCTL_JSON_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace kxctl {

class Json {
  public:
    enum class Kind { Null, Bool, Integer, Real, String, Array, Object };

    Json() = default;
    Json(bool value) : kind_(Kind::Bool), integer_(value) {}
    Json(int value) : kind_(Kind::Integer), integer_(value) {}
    Json(uint32_t value) : kind_(Kind::Integer), integer_(value) {}
    Json(unsigned long value) : kind_(Kind::Integer), integer_(int64_t(value)) {}  // DWORD
    Json(int64_t value) : kind_(Kind::Integer), integer_(value) {}
    Json(uint64_t value) : kind_(Kind::Integer), integer_(int64_t(value)) {}
    Json(double value) : kind_(Kind::Real), real_(value) {}
    Json(const char* value) : kind_(Kind::String), text_(value) {}
    Json(std::string value) : kind_(Kind::String), text_(std::move(value)) {}

    static Json Array() { return Json(Kind::Array); }
    static Json Object() { return Json(Kind::Object); }
    template <class Word>  // uint32_t or DWORD
    static Json Words(const Word* words, size_t count) {
        Json array = Array();
        for (size_t i = 0; i < count; ++i) array.Push(uint32_t(words[i]));
        return array;
    }

    // Object members keep their order; setting a key twice replaces it.
    Json& Set(const std::string& key, Json value);
    Json& Push(Json value);

    std::string Dump() const;

  private:
    explicit Json(Kind kind) : kind_(kind) {}
    void DumpTo(std::string& out) const;

    Kind kind_ = Kind::Null;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace kxctl

#endif

// The block benchmark's work done by Lua 5.4 in the same process:
//   string.upper(a) .. string.format("%10.2f", b) == "X"
// once called from C++ through the C API per evaluation (as a host calls a
// script), and once with the loop inside Lua, which shows what the C-API
// round trip costs on top of the evaluation itself. The pieces of the block
// are looped inside Lua too, beside BM_BlockPart_Qds.
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include <lua.hpp>

namespace qds {
namespace {

constexpr const char* kScript = R"lua(
function block(a, b)
  return string.upper(a) .. string.format("%10.2f", b) == "X"
end

function loop(n, a, b)
  local f, r = block, nil
  for i = 1, n do r = f(a, b) end
  return r
end

-- The growing pieces of block, as in block_bench.cc.
parts = {
  function(a, b) return a end,
  function(a, b) return string.upper(a) end,
  function(a, b) return string.format("%10.2f", b) end,
  function(a, b) return string.upper(a) .. string.format("%10.2f", b) end,
  function(a, b) return a == "X" end,
}

function loop_part(k, n, a, b)
  local f, r = parts[k], nil
  for i = 1, n do r = f(a, b) end
  return r
end
)lua";

// Labels of the pieces, in the qds spelling of block_bench.cc.
constexpr const char* kPartLabels[] = {
    "{|a, b| a}",
    "{|a, b| Upper(a)}",
    "{|a, b| Str(b, 10, 2)}",
    "{|a, b| Upper(a) + Str(b, 10, 2)}",
    R"({|a, b| a == "X"})",
};

// One Lua state with the script loaded, closed on every path.
class LuaState {
 public:
  LuaState() : state_(luaL_newstate()) {
    if (!state_) return;
    luaL_openlibs(state_);
    if (luaL_dostring(state_, kScript) != LUA_OK) {
      error_ = lua_tostring(state_, -1);
      lua_pop(state_, 1);
    }
  }
  ~LuaState() {
    if (state_) lua_close(state_);
  }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* get() const noexcept { return state_; }
  // Why the state cannot be used, or nullptr when it can.
  const char* Error() const noexcept { return state_ ? (error_.empty() ? nullptr : error_.c_str()) : "no memory"; }

 private:
  lua_State* state_;
  std::string error_;
};

// Calls block("abcdef", 12.5) and answers its result; -1 when the call fails.
int CallBlock(lua_State* L) {
  lua_getglobal(L, "block");
  lua_pushstring(L, "abcdef");
  lua_pushnumber(L, 12.5);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    return -1;
  }
  int result = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return result;
}

void BM_Block_LuaCalledFromCpp(benchmark::State& state) {
  LuaState lua;
  if (lua.Error()) return state.SkipWithError(lua.Error());
  lua_State* L = lua.get();
  if (CallBlock(L) != 0) return state.SkipWithError("the Lua block did not answer false");
  for (auto _ : state) {
    int result = CallBlock(L);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Block_LuaCalledFromCpp);

// One C-API call runs kBatch evaluations inside Lua; the time is reported per
// evaluation.
void BM_Block_LuaLoopInLua(benchmark::State& state) {
  constexpr lua_Integer kBatch = 1000;
  LuaState lua;
  if (lua.Error()) return state.SkipWithError(lua.Error());
  lua_State* L = lua.get();
  while (state.KeepRunningBatch(kBatch)) {
    lua_getglobal(L, "loop");
    lua_pushinteger(L, kBatch);
    lua_pushstring(L, "abcdef");
    lua_pushnumber(L, 12.5);
    if (lua_pcall(L, 3, 1, 0) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
    int result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Block_LuaLoopInLua);

// The pieces, each looped inside Lua like BM_Block_LuaLoopInLua.
void BM_BlockPart_LuaLoopInLua(benchmark::State& state) {
  constexpr lua_Integer kBatch = 1000;
  state.SetLabel(kPartLabels[state.range(0)]);
  LuaState lua;
  if (lua.Error()) return state.SkipWithError(lua.Error());
  lua_State* L = lua.get();
  while (state.KeepRunningBatch(kBatch)) {
    lua_getglobal(L, "loop_part");
    lua_pushinteger(L, state.range(0) + 1);
    lua_pushinteger(L, kBatch);
    lua_pushstring(L, "abcdef");
    lua_pushnumber(L, 12.5);
    if (lua_pcall(L, 4, 1, 0) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_BlockPart_LuaLoopInLua)->DenseRange(0, static_cast<int>(std::size(kPartLabels)) - 1);

}  // namespace
}  // namespace qds

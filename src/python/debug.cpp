// The debugger of zarn.Core: breakpoints and watchpoints as Point objects, the Hit that a run
// stopped on, steps over a call and out of a subroutine, and the history with its ways back. The
// engine is the library's (src/debug/); this file checks arguments and names things for Python.
#include "py_zarn.h"

namespace zpy {

namespace {

// ---- Names ------------------------------------------------------------------------------------

// Every kind of point under its Python name; the thread events also under the simulator's word.
struct kind_name_t {
  // The kind is the key in one direction (kind_name, for Point.kind and Hit.kind); watch_event
  // searches the same rows the other way, from a name or word to the kind.
  point_kind kind;
  const char* name;
  const char* word;  // the simulator's word of a thread event, "" for the others
};
// An empty word marks a kind that watch_event must not accept: break, memory, register and race
// need an address, a range or an access and have methods of their own. The order of the rows is
// the order in which watch_event lists the events in its error.
constexpr kind_name_t KIND_NAMES[] = {
    {point_kind::brk, "break", ""},
    {point_kind::mem, "memory", ""},
    {point_kind::reg, "register", ""},
    {point_kind::stack_err, "stack_error", "serr"},
    {point_kind::error_reg, "error", "err"},
    {point_kind::irq_enter, "interrupt", "irq"},
    {point_kind::irq_return, "return", "irt"},
    {point_kind::clear, "clear", "clr"},
    {point_kind::halt, "halt", "hlt"},
    {point_kind::race, "race", ""},
};

// Searches the table from the start. A kind without a row gives an empty string instead of
// raising, so a new kind needs its row here to show up by name in Python.
const char* kind_name(point_kind k) {
  for (const kind_name_t& n : KIND_NAMES)
    if (n.kind == k) return n.name;
  return "";
}

// The flags are compared as a whole and not bit by bit, so a mask with both set matches neither
// test and falls through to "rw". It is the inverse of to_access.
const char* access_name(uint8_t access_i) {
  return access_i == ACC_W ? "w" : access_i == ACC_R ? "r" : "rw";
}

// Race is left out although its hits do carry an access: a race point takes no access argument, so
// Point.access is None for it, and Hit.access tests for race separately.
bool has_access(point_kind k) { return k == point_kind::mem || k == point_kind::reg; }
// A point over a memory range, and a hit on its bytes.
bool has_range(point_kind k) { return k == point_kind::mem || k == point_kind::race; }

// Whether a hit has the values before and after its access (a thread's write or read).
bool hit_values(const hit_t& h) {
  // A negative thread marks a write made from outside, which has no values to show whatever its
  // kind. A stack error does have an access (push or pop) but no value before and after, so it is
  // not in the list either.
  const point_kind k = h.h.kind;
  return h.h.thread >= 0 && (has_access(k) || k == point_kind::error_reg || k == point_kind::race);
}

// One access of a race as a dict: clock, thread, pc, its label and the value.
py::dict race_access_dict(const race_access& a, const std::string& label) {
  py::dict d;
  d["clock"] = a.clock;
  d["thread"] = a.thread;
  d["pc"] = a.pc;
  d["label"] = label;
  d["value"] = a.value;
  return d;
}

// The value is an ordinary argument and so is built even when None is returned. Callers must pass
// an expression that can be evaluated in both cases; where it can't, as with a condition that may
// not exist, the caller needs a test of its own.
py::object none_or(bool none_i, py::object value_i) { return none_i ? py::none() : value_i; }

// ---- Arguments ----------------------------------------------------------------------------------

// An address: an int below limit_i, or a label or constant of the program by name ("@loop+4",
// "loop", "0x100"); the text the point lists it by goes to where_o.
uint32_t to_address(const core& c, py::handle value_i, uint32_t limit_i, std::string& where_o) {
  uint32_t a = 0;
  if (py::isinstance<py::str>(value_i)) {
    // The text is stored before it is resolved, so that the point is listed by the name the script
    // used and the range error below can quote it beside the number.
    where_o = value_i.cast<std::string>();
    a = resolve_name(c.main_mem.symbols, where_o);
  } else if (PyLong_Check(value_i.ptr()) && !PyBool_Check(value_i.ptr())) {
    // Python's bool is a subclass of int, so without the extra test in the condition above True
    // would pass as address 1. An int is listed in hexadecimal, having no name.
    a = to_below(value_i, limit_i, "address");
    where_o = hex_str(a);
  } else {
    throw py::type_error("an address is an int or a label's name as a str");
  }
  // resolve_name is not told the limit, so a label or constant is bounded here. The limit depends
  // on the caller: break_at passes PC_DEPTH, the watchpoints MEM_DEPTH, so a name that is good for
  // watch may still be refused for break_at.
  if (a >= limit_i) {
    throw py::value_error("address " + where_o + " (" + hex_str(a) + ") is beyond memory (0 .. " +
                          hex_str(limit_i - 1) + ")");
  }
  return a;
}

int32_t to_thread(py::handle value_i) {
  // -1 stands for any thread. Point.thread turns a negative number back into None, so the two have
  // to agree.
  if (value_i.is_none()) return -1;
  // True is an int to Python and would otherwise silently select thread 1.
  if (PyBool_Check(value_i.ptr())) throw py::type_error("thread must be an int, not bool");
  return static_cast<int32_t>(to_below(value_i, THREADS, "thread"));
}

uint8_t to_access(py::handle value_i) {
  if (!py::isinstance<py::str>(value_i))
    throw py::type_error("access must be \"w\", \"r\" or \"rw\"");
  // Only these three spellings match: "wr" or "W" ends in the ValueError, whose text quotes what
  // was given.
  const std::string a = value_i.cast<std::string>();
  if (a == "w") return ACC_W;
  if (a == "r") return ACC_R;
  if (a == "rw") return ACC_W | ACC_R;
  throw py::value_error("access must be \"w\", \"r\" or \"rw\", not '" + a + "'");
}

// The options every point takes.
void set_options(dbg_point& p, py::handle thread, py::handle skip, bool once, bool enabled) {
  p.thread = to_thread(thread);
  // Both counters start at the same number. Point.skip reads ignore, the hits still to pass over,
  // so what a script sees there need not be the number it gave.
  p.skip = p.ignore = static_cast<uint32_t>(to_int_in(skip, 0, UINT32_MAX, "skip"));
  p.once = once;
  p.enabled = enabled;
}

// condition= (an expression, as if= of the simulator) and log= (True, or a text with {EXPR}),
// which every point takes too; ValueError naming the token and its column.
void set_condition_log(const core& c, dbg_point& p, py::handle condition, py::handle log) {
  // Both parsers return true on failure and leave the message in this string. Each caller sets the
  // point's kind before coming here, since the point itself is handed to the parsers along with
  // the program's symbols.
  std::string error;
  const symbol_table& syms = c.main_mem.symbols;
  if (!condition.is_none()) {
    if (!py::isinstance<py::str>(condition)) throw py::type_error("condition must be a str");
    if (point_set_condition(syms, condition.cast<std::string>(), p, error))
      throw py::value_error(error);
  }
  // A str is a log text with its own expressions, so it can fail like a condition and its error is
  // raised in the same way.
  if (py::isinstance<py::str>(log)) {
    const std::string text = log.cast<std::string>();
    if (point_set_log(syms, &text, p, error)) throw py::value_error(error);
  } else if (PyBool_Check(log.ptr())) {
    // True passes a null pointer in place of a text, which asks for the plain line of the hit.
    // False leaves the point untouched, as one that stops runs.
    if (log.cast<bool>()) point_set_log(syms, nullptr, p, error);
  } else {
    throw py::type_error("log must be a bool or a str");
  }
}

void set_value(dbg_point& p, py::handle value) {
  // None returns before value_f is set. The flag is what separates "any value" from a wait for 0:
  // with value=0 the point has value_f true and value 0, and Point.value gives 0, not None.
  if (value.is_none()) return;
  p.value_f = true;
  p.value = to_word(value, "value");
}

// ---- Points -------------------------------------------------------------------------------------

// A point of a Core by its number: it reads the engine's point when used, so that its state and
// hits are always the current ones.
struct point_view {
  // A reference to the Python Core. It keeps the core alive as long as a script holds the Point,
  // and the raw pointer below depends on that.
  py::object owner;
  py_core* s;
  uint32_t id;
  const dbg_point* find() const { return s->dbg().point(id); }
  const dbg_point& p() const {
    // The lookup by number is repeated for every property read, so a point that was removed in the
    // meantime, by delete or by its own once, is noticed here and raises instead of giving old
    // data.
    const dbg_point* p = find();
    if (p == nullptr) throw py::value_error("point " + std::to_string(id) + " was deleted");
    return *p;
  }
};

py::object make_point(py::object owner_i, uint32_t id_i) {
  // The pointer is taken out of the Python object and stored next to a reference to it; the two
  // must come from the same object, or the pointer could outlive its core.
  return py::cast(point_view{owner_i, &owner_i.cast<py_core&>(), id_i});
}

py::object add_point(py::object self, const dbg_point& p) {
  py_core& s = self.cast<py_core&>();
  // Every change to the list of points asks this first: adding, enabling, deleting, and the calls
  // that act on all of them. The callers have read their arguments by now, so a bad argument is
  // reported before this check.
  s.check_idle();
  return make_point(self, s.dbg().add(p));
}

void enable_point(const point_view& v, bool on) {
  v.s->check_idle();
  // The engine returns false for a number it doesn't have. p() is then called only for the
  // ValueError it raises, and its result is not used.
  if (!v.s->dbg().enable(v.id, on)) v.p();  // raises for a deleted one
}

const char* POINT_DOC = R"(A breakpoint or watchpoint of a Core, made by ``Core.break_at``,
``watch``, ``watch_register`` or ``watch_event`` and listed in ``Core.points``. It reads the
debugger's point when used: ``enabled`` (settable), ``hits`` (counted in forward runs, those
passed over by ``skip`` included), ``skip`` (hits still to pass over), and what it waits for.
``delete()`` removes it; a point with ``once`` is removed after the hit that stops a run. Using a
deleted point raises ValueError, apart from ``id`` and ``deleted``.)";

void bind_point(py::module_& m) {
  py::class_<point_view>(m, "Point", POINT_DOC)
      .def_readonly("id", &point_view::id, "Its number in the list, from 1.")
      .def_property_readonly(
          "deleted", [](const point_view& v) { return v.find() == nullptr; },
          "It was deleted (or hit with once).")
      .def_property_readonly(
          "kind", [](const point_view& v) { return kind_name(v.p().kind); },
          "\"break\", \"memory\", \"register\", \"race\", or a thread event: \"stack_error\", "
          "\"error\", \"interrupt\", \"return\", \"clear\", \"halt\".")
      .def_property(
          "enabled", [](const point_view& v) { return v.p().enabled; }, &enable_point,
          "Whether runs stop on it.")
      .def_property_readonly(
          "address",
          [](const point_view& v) {
            // Breakpoints, ranges and registers all keep their address in first. Thread events
            // have no address, so for them the field is hidden behind None.
            const dbg_point& p = v.p();
            return none_or(
                p.kind != point_kind::brk && !has_range(p.kind) && p.kind != point_kind::reg,
                py::int_(p.first));
          },
          "The breakpoint's address, the first byte watched, or the register's address.")
      .def_property_readonly(
          "size",
          [](const point_view& v) {
            // Both ends belong to the range, hence the + 1: a point from 0x100 to 0x103 watches
            // 0x103 - 0x100 + 1 = 4 bytes.
            const dbg_point& p = v.p();
            return none_or(!has_range(p.kind), py::int_(p.last - p.first + 1));
          },
          "The bytes a memory watchpoint (or a race point) watches.")
      .def_property_readonly(
          "access",
          [](const point_view& v) {
            const dbg_point& p = v.p();
            return none_or(!has_access(p.kind), py::str(access_name(p.access)));
          },
          "\"w\", \"r\" or \"rw\" for memory and register watchpoints.")
      .def_property_readonly(
          "value",
          [](const point_view& v) {
            const dbg_point& p = v.p();
            return none_or(!p.value_f, py::int_(p.value));
          },
          "The value a watchpoint waits for, or None for any.")
      .def_property_readonly(
          "thread",
          [](const point_view& v) {
            const dbg_point& p = v.p();
            return none_or(p.thread < 0, py::int_(p.thread));
          },
          "The one thread it hits for, or None for any.")
      .def_property_readonly(
          "skip", [](const point_view& v) { return v.p().ignore; }, "Hits still to pass over.")
      .def_property_readonly("once", [](const point_view& v) { return v.p().once; })
      .def_property_readonly(
          "hits", [](const point_view& v) { return v.p().hits; }, "Hits counted so far.")
      .def_property_readonly(
          "condition",
          [](const point_view& v) {
            const dbg_point& p = v.p();
            // cond is tested twice on purpose. none_or gets its second argument already built, so
            // without the inner test a point with no condition would dereference a null pointer.
            return none_or(!p.cond, p.cond ? py::str(p.cond->text()) : py::str());
          },
          "Its condition as written, or None.")
      .def_property_readonly(
          "faults", [](const point_view& v) { return v.p().faults; },
          "Evaluations of its condition or log text that failed (a division by zero), each "
          "taken as false (or written as ?).")
      .def_property_readonly(
          "log",
          [](const point_view& v) -> py::object {
            const dbg_point& p = v.p();
            // The text comes first because a point with one must give that text and not a plain
            // True. The return type is spelled out on the lambda since the two returns differ, a
            // str and a bool.
            if (p.log_text) return py::str(p.log_text->text());
            return py::bool_(p.log);
          },
          "False for a point that stops runs; True for a log point that logs the hit's line, "
          "or its log text.")
      .def_property_readonly(
          "text", [](const point_view& v) { return point_text(v.p()); },
          "Its line in the simulator's list (\"1: break @loop (0x10)\").")
      .def(
          "enable", [](const point_view& v) { enable_point(v, true); }, "Runs stop on it.")
      .def(
          "disable", [](const point_view& v) { enable_point(v, false); },
          "Runs pass it; it stays in the list.")
      .def(
          "delete",
          [](const point_view& v) {
            v.s->check_idle();
            // remove gives false when the number is gone already, so a second delete() of the same
            // Point raises the ValueError of p() instead of passing silently.
            if (!v.s->dbg().remove(v.id)) v.p();
          },
          "Removes it from the list.")
      .def("__eq__",
           [](const point_view& a, py::handle b) {
             // The other operand is taken as any object, so comparing a Point with, say, None or
             // an int gives False and not a TypeError.
             if (!py::isinstance<point_view>(b)) return false;
             const point_view& o = b.cast<const point_view&>();
             // Each read of Core.points makes new Point objects, so equality has to go by core and
             // number. The core matters because a number identifies a point only within its own
             // list. The hash uses the number alone, which agrees with this: equal points have
             // equal numbers and so equal hashes.
             return a.s == o.s && a.id == o.id;
           })
      .def("__hash__", [](const point_view& v) { return py::hash(py::make_tuple(v.id)); })
      .def("__repr__", [](const point_view& v) {
        // Uses find() and not p(), so that printing a deleted point in a Python shell shows
        // "<Point 3: deleted>" for number 3 instead of raising.
        const dbg_point* p = v.find();
        return "<Point " + (p != nullptr ? point_text(*p) : std::to_string(v.id) + ": deleted") +
               ">";
      });
}

// ---- Hits ---------------------------------------------------------------------------------------

const char* HIT_DOC = R"(What a run stopped on, or where going back arrived: ``point`` (its
number; None for the last write that ``back_to_write`` found), ``kind`` (as Point.kind),
``clock`` (on the session's time line, ``Core.session_clock``), ``thread`` and ``pc`` (the
address of the instruction of that thread's slot; both None for a write made from outside),
``label`` (the pc as "@label+offset"), ``address`` (the memory address, the register's address
or the stack), ``size`` (bytes accessed), ``access`` ("w" or "r"; "push" or "pop" for a stack
error), ``old`` and ``new`` (the value before and after a write, equal for a read; None where
there is none). ``str()`` is the simulator's line.)";

void bind_hit(py::module_& m) {
  // The hit is a finished copy: its labels and text were made by make_hit, so they stay as they
  // are when another program is loaded or the point is deleted.
  py::class_<hit_t>(m, "Hit", HIT_DOC)
      .def_property_readonly("point",
                             [](const hit_t& h) { return none_or(h.h.id == 0, py::int_(h.h.id)); })
      .def_property_readonly("kind", [](const hit_t& h) { return kind_name(h.h.kind); })
      .def_property_readonly("clock", [](const hit_t& h) { return h.h.clock; })
      .def_property_readonly(
          "thread", [](const hit_t& h) { return none_or(h.h.thread < 0, py::int_(h.h.thread)); })
      .def_property_readonly(
          "pc", [](const hit_t& h) { return none_or(h.h.thread < 0, py::int_(h.h.pc)); })
      .def_readonly("label", &hit_t::label)
      .def_property_readonly(
          "address",
          [](const hit_t& h) {
            const point_kind k = h.h.kind;
            // A stack error has an address (the stack) without being a memory or register access,
            // and a race has one without taking an access argument, so both are named beside
            // has_access.
            return none_or(!has_access(k) && k != point_kind::stack_err && k != point_kind::race,
                           py::int_(h.h.addr));
          })
      .def_property_readonly(
          "size", [](const hit_t& h) { return none_or(!has_range(h.h.kind), py::int_(h.h.len)); })
      .def_property_readonly("access",
                             [](const hit_t& h) -> py::object {
                               // Stack errors are handled before the general case because they use
                               // the same flag in other words: the write flag means a push onto a
                               // full stack, anything else a pop of an empty one.
                               if (h.h.kind == point_kind::stack_err)
                                 return py::str(h.h.access == ACC_W ? "push" : "pop");
                               if (!has_access(h.h.kind) && h.h.kind != point_kind::race)
                                 return py::none();
                               return py::str(access_name(h.h.access));
                             })
      .def_property_readonly(
          "old", [](const hit_t& h) { return none_or(!hit_values(h), py::int_(h.h.old_value)); })
      .def_property_readonly(
          "new", [](const hit_t& h) { return none_or(!hit_values(h), py::int_(h.h.new_value)); })
      .def_property_readonly(
          "race",
          [](const hit_t& h) -> py::object {
            // The labels sit beside the two accesses in hit_t and not inside them, since
            // race_access holds only numbers. make_hit fills them in for this kind alone.
            if (h.h.kind != point_kind::race) return py::none();
            py::dict d;
            d["read"] = race_access_dict(h.h.race_read, h.read_label);
            d["other"] = race_access_dict(h.h.race_other, h.other_label);
            return d;
          },
          "For a race: the earlier read of the writing thread (\"read\") and the other "
          "thread's write whose update it loses (\"other\"), each a dict of clock, thread, pc, "
          "label and value; else None.")
      .def_readonly("text", &hit_t::text)
      .def("__str__", [](const hit_t& h) { return h.text; })
      .def("__repr__", [](const hit_t& h) { return "<Hit " + h.text + ">"; });
}

// ---- Core: points -------------------------------------------------------------------------------

const char* BREAK_DOC = R"(Adds a breakpoint and returns its Point: a run stops at the end of the
clock in which a thread (``thread``, or any) is about to execute the instruction at ``address``
(an int or a label, "@loop"). ``skip`` hits are passed over first; with ``once`` the point is
deleted after the hit that stops a run; ``enabled=False`` adds it disabled. With ``condition``
(an expression, as ``Core.eval`` takes it, evaluated at the end of the clock of the hit) only
the hits where it is non-zero count, skipped ones included; a division by zero in it counts as
false (``Point.faults``). ``log=True`` makes it a log point: its hits go to ``Core.log`` (the hit's
line) and the run goes on; ``log="count={mem32[@count]} by t{t}"`` writes that text with each
{EXPR} as its decimal value ({EXPR:x}: hexadecimal).)";

const char* WATCH_DOC = R"(Adds a memory watchpoint and returns its Point: ``size`` bytes from
``address`` (an int or a label), ``access`` "w" (written, the default), "r" (read) or "rw", by
an instruction (literals and fetches aside); with ``value`` only an access of that value (cut to
the access's width) hits. ``thread``, ``skip``, ``once``, ``enabled``, ``condition`` and ``log``
as for break_at; the condition and the log text also know ``old``, ``new`` (the value before and
after the access, equal for a read) and ``addr`` (the first byte accessed).)";

const char* WATCH_REG_DOC = R"(Adds a register watchpoint and returns its Point: the register-bus
register ``register`` (the register view's name, "IO", or its address) written (``access``
"w", at stage 1), read ("r", stage 2) or either ("rw"); ``value``, ``thread``, ``skip``,
``once``, ``enabled``, ``condition`` and ``log`` as for watch (``addr`` the register's address).)";

const char* WATCH_EVENT_DOC = R"(Adds a watchpoint on a thread event and returns its Point:
"stack_error" (a pop of an empty or a push onto a full stack), "error" (ERROR becomes non-zero),
"interrupt" (a thread enters its interrupt), "return" (a thread is about to execute irt),
"clear" (a thread is taken by a clear) or "halt" (a thread reaches hlt); the simulator's words
serr, err, irq, irt, clr and hlt do too. ``thread``, ``skip``, ``once``, ``enabled``,
``condition`` and ``log`` as for break_at.)";

const char* WATCH_RACES_DOC = R"(Adds a race point and returns its Point: it looks for lost updates
on ``size`` bytes from ``address`` (an int or a label; all of memory by default). A lost update
is a write by a thread T of bytes that T read earlier, where another thread wrote them after T's
last read (T's write loses that thread's update). Only the data accesses of instructions count:
writes from outside (the buffer, stimulus, the simulator's commands) make none. Each one found is
counted in ``Core.races`` and the run goes on; with ``stop=True`` runs stop at it (the Hit's
``race`` names the read and the other write). ``thread`` (the writing thread), ``enabled``,
``condition`` and ``log`` as for watch.)";

const char* RACES_DOC = R"(The races found by race points in forward runs, one dict per distinct
race (told apart by the instructions of its three accesses), in the order they were first found:
``count``, ``clock`` (the first one's), ``thread``, ``pc`` and ``label`` of the losing write,
``read_pc`` and ``other_pc`` (the read it was built on, the write it lost), ``clocks`` (of every
one) and ``first``, its first Hit. Going back in time drops those of later clocks.)";

void bind_points(py::class_<py_core>& cls) {
  cls.def(
      "break_at",
      [](py::object self, py::handle address, py::handle thread, py::handle skip, bool once,
         bool enabled, py::handle condition, py::handle log) {
        dbg_point p;
        p.kind = point_kind::brk;
        // Bounded by PC_DEPTH and not by the size of memory, because a breakpoint compares with an
        // instruction address. This also fills in where, the text the point is listed by.
        p.first = to_address(self.cast<py_core&>().c(), address, PC_DEPTH, p.where);
        set_options(p, thread, skip, once, enabled);
        set_condition_log(self.cast<py_core&>().c(), p, condition, log);
        // The point is built completely in a local variable and added as the last step, so an
        // argument that raises on the way leaves the list as it was. The other methods that add
        // points do the same.
        return add_point(self, p);
      },
      py::arg("address"), py::kw_only(), py::arg("thread") = py::none(), py::arg("skip") = 0,
      py::arg("once") = false, py::arg("enabled") = true, py::arg("condition") = py::none(),
      py::arg("log") = false, BREAK_DOC);
  cls.def(
      "watch",
      [](py::object self, py::handle address, py::handle size, py::handle access, py::handle value,
         py::handle thread, py::handle skip, bool once, bool enabled, py::handle condition,
         py::handle log) {
        dbg_point p;
        p.kind = point_kind::mem;
        p.first = to_address(self.cast<py_core&>().c(), address, MEM_DEPTH, p.where);
        const auto n = static_cast<uint32_t>(to_int_in(size, 1, MEM_DEPTH, "size"));
        // The range may end exactly at the end of memory: from MEM_DEPTH - 4 a size of 4 passes,
        // with last at MEM_DEPTH - 1, while 5 is refused. The address alone was checked before,
        // but not where its range ends.
        if (p.first + n > MEM_DEPTH) {
          throw py::value_error(p.where + " + size " + std::to_string(n) +
                                " runs past the end of memory (" + std::to_string(MEM_DEPTH) + ")");
        }
        p.last = p.first + n - 1;
        // A single byte is listed by its address only. A longer range gets its last byte added:
        // "@count" at 0x100 with size 4 is listed as "@count.." and the hexadecimal of 0x103.
        if (n > 1) p.where += ".." + hex_str(p.last);
        p.access = to_access(access);
        set_value(p, value);
        set_options(p, thread, skip, once, enabled);
        set_condition_log(self.cast<py_core&>().c(), p, condition, log);
        return add_point(self, p);
      },
      py::arg("address"), py::arg("size") = 1, py::kw_only(), py::arg("access") = "w",
      py::arg("value") = py::none(), py::arg("thread") = py::none(), py::arg("skip") = 0,
      py::arg("once") = false, py::arg("enabled") = true, py::arg("condition") = py::none(),
      py::arg("log") = false, WATCH_DOC);
  cls.def(
      "watch_register",
      [](py::object self, py::handle reg, py::handle access, py::handle value, py::handle thread,
         py::handle skip, bool once, bool enabled, py::handle condition, py::handle log) {
        dbg_point p;
        p.kind = point_kind::reg;
        // A wrong register arrives as a KeyError or IndexError, which suits a lookup by index but
        // not a call. They are turned into ValueError with the same message, as for the other
        // arguments here; exceptions of other types pass through.
        try {
          p.first = register_address(reg);
        } catch (const py::key_error& e) {
          throw py::value_error(e.what());
        } catch (const py::index_error& e) {
          throw py::value_error(e.what());
        }
        // Taken from the table and not from the argument, so a register given by its address is
        // still listed by name. The trim removes padding around the name.
        p.where = str_trim(REG_NAMES[p.first]);
        p.access = to_access(access);
        set_value(p, value);
        set_options(p, thread, skip, once, enabled);
        set_condition_log(self.cast<py_core&>().c(), p, condition, log);
        return add_point(self, p);
      },
      py::arg("register"), py::kw_only(), py::arg("access") = "w", py::arg("value") = py::none(),
      py::arg("thread") = py::none(), py::arg("skip") = 0, py::arg("once") = false,
      py::arg("enabled") = true, py::arg("condition") = py::none(), py::arg("log") = false,
      WATCH_REG_DOC);
  cls.def(
      "watch_event",
      [](py::object self, py::handle event, py::handle thread, py::handle skip, bool once,
         bool enabled, py::handle condition, py::handle log) {
        if (!py::isinstance<py::str>(event)) throw py::type_error("event must be a str");
        const std::string e = event.cast<std::string>();
        dbg_point p;
        std::string names;
        bool found = false;
        for (const kind_name_t& n : KIND_NAMES) {
          // Skipping the rows without a word does two things: "break" or "memory" can't be added
          // as an event with no address, and an empty string as event can't match an empty word.
          if (*n.word == '\0') continue;
          names += std::string(names.empty() ? "" : ", ") + n.name;
          // Both spellings lead to the same kind: "halt" and "hlt" each select point_kind::halt.
          // The loop does not stop at a match, which is harmless since no two rows share a name or
          // word, and lets names collect the full list for the error.
          if (e != n.name && e != n.word) continue;
          p.kind = n.kind;
          found = true;
        }
        if (!found) throw py::value_error("no thread event '" + e + "'; the events: " + names);
        set_options(p, thread, skip, once, enabled);
        set_condition_log(self.cast<py_core&>().c(), p, condition, log);
        return add_point(self, p);
      },
      py::arg("event"), py::kw_only(), py::arg("thread") = py::none(), py::arg("skip") = 0,
      py::arg("once") = false, py::arg("enabled") = true, py::arg("condition") = py::none(),
      py::arg("log") = false, WATCH_EVENT_DOC);
  cls.def(
      "watch_races",
      [](py::object self, py::handle address, py::handle size, py::handle thread, bool stop,
         bool enabled, py::handle condition, py::handle log) {
        const core& c = self.cast<py_core&>().c();
        dbg_point p;
        p.kind = point_kind::race;
        // With no address the point covers all of memory: the last byte is preset here, first and
        // where keep their initial values, and the branch below replaces all three only when an
        // address is given.
        p.last = MEM_ADDR_MSK;
        if (!address.is_none()) {
          p.first = to_address(c, address, MEM_DEPTH, p.where);
          const auto n = static_cast<uint32_t>(to_int_in(size, 1, MEM_DEPTH, "size"));
          if (p.first + n > MEM_DEPTH) {
            throw py::value_error(p.where + " + size " + std::to_string(n) +
                                  " runs past the end of memory (" + std::to_string(MEM_DEPTH) +
                                  ")");
          }
          p.last = p.first + n - 1;
          if (n > 1) p.where += ".." + hex_str(p.last);
        } else if (!size.is_none() && !(PyLong_Check(size.ptr()) && size.cast<int64_t>() == 1)) {
          throw py::value_error("size needs an address");
        }
        // This method has no skip or once, so fixed values are passed: no hit is passed over, and
        // the point stays after one that stops a run.
        set_options(p, thread, py::int_(0), false, enabled);
        set_condition_log(c, p, condition, log);
        // The engine's flag has the opposite sense of the argument: with the default stop=False,
        // pass is true and a race is counted while the run goes on.
        p.pass = !stop;
        return add_point(self, p);
      },
      py::arg("address") = py::none(), py::arg("size") = 1, py::kw_only(),
      py::arg("thread") = py::none(), py::arg("stop") = false, py::arg("enabled") = true,
      py::arg("condition") = py::none(), py::arg("log") = false, WATCH_RACES_DOC);
  cls.def_property_readonly(
      "races",
      [](py_core& s) {
        const symbol_table& syms = s.c().main_mem.symbols;
        py::list out;
        for (const race_row& r : s.dbg().races().rows()) {
          py::dict d;
          d["count"] = r.count;
          // A row keeps the bare hit of the engine, so the text and labels are made at each read,
          // with the symbols the core has at that moment. The list and its dicts are new each
          // time, and changing them does not touch the rows.
          d["first"] = py::cast(make_hit(s.c(), r.first));
          d["clock"] = r.first.clock;
          // Clock and thread belong to the first occurrence only. A row is told apart by its three
          // instruction addresses, so later occurrences counted in it may come from other threads.
          d["thread"] = r.first.thread;
          d["pc"] = r.write_pc;
          d["label"] = syms.addr_text(r.write_pc);
          d["read_pc"] = r.read_pc;
          d["other_pc"] = r.other_pc;
          d["clocks"] = r.clocks;
          out.append(d);
        }
        return out;
      },
      RACES_DOC);
  cls.def(
      "clear_races", [](py_core& s) { s.dbg().clear_races(); }, "Empties ``Core.races``.");
  cls.def_property_readonly(
      "points",
      [](py::object self) {
        const std::vector<dbg_point>& pts = self.cast<py_core&>().dbg().points();
        // A tuple made for this call. It doesn't follow later changes: a point deleted afterwards
        // stays in it as a Point whose deleted is true.
        py::tuple out(pts.size());
        for (size_t k = 0; k < pts.size(); ++k) out[k] = make_point(self, pts[k].id);
        return out;
      },
      "Every breakpoint and watchpoint as a Point, in the order they were added.");
  cls.def(
      "delete_points",
      [](py_core& s) {
        s.check_idle();
        s.dbg().remove_all();
      },
      "Deletes every breakpoint and watchpoint.");
  cls.def(
      "enable_points",
      [](py_core& s, bool on) {
        s.check_idle();
        s.dbg().enable_all(on);
      },
      py::arg("enabled") = true, "Enables (or with ``enabled=False`` disables) every point.");
}

// ---- Core: steps --------------------------------------------------------------------------------

uint32_t thread_arg(py::handle thread) {
  // Unlike to_thread this has no case for None: a step follows one particular thread, so there is
  // no "any" to stand for.
  if (PyBool_Check(thread.ptr())) throw py::type_error("thread must be an int, not bool");
  return to_below(thread, THREADS, "thread");
}

run_result_t step(py_core& s, dbg_run::step_t how, py::handle thread, py::handle clocks) {
  core_session::run_req_t q;
  q.step = how;
  q.step_thd = static_cast<int32_t>(thread_arg(thread));
  q.until_halt = true;  // a thread halted with nothing left to wake it cannot finish its step
  // Without clocks the request keeps its own default limit. With them the run may end before the
  // step is done, which the result tells by its reason.
  if (!clocks.is_none()) q.clocks = to_count(clocks, "clocks");
  // A thread in no subroutine could never finish: refused at once, as the simulator's fin.
  const char* refused = finish_refusal(s.c(), static_cast<uint32_t>(q.step_thd));
  // The refusal is recognized by its exact text, so this string must stay the same as the one
  // finish_refusal returns. It matters for finish only, and any other refusal still lets the run
  // go ahead.
  if (how == dbg_run::step_t::finish && refused != nullptr &&
      std::string(refused) == "not in a subroutine")
    throw py::value_error("thread " + std::to_string(q.step_thd) + " is not in a subroutine");
  return run_session(s, q);
}

void bind_steps(py::class_<py_core>& cls) {
  cls.def(
      "step_over",
      [](py_core& s, py::handle thread, py::handle clocks) {
        return step(s, dbg_run::step_t::over, thread, clocks);
      },
      py::arg("thread"), py::arg("clocks") = py::none(),
      R"(Runs until ``thread`` has executed its next instruction; a call runs until the thread is
back after it at the same depth of its return-address stack. A hit stops it first, and so do
``clocks`` (when given), every thread halted with nothing from outside to come (``reason``
"halt") or Ctrl-C; a step cut short by ``clocks`` or Ctrl-C goes on where it stopped when
asked again for the same thread. Returns a RunResult (``reason`` "step" when done).)");
  cls.def(
      "finish",
      [](py_core& s, py::handle thread, py::handle clocks) {
        return step(s, dbg_run::step_t::finish, thread, clocks);
      },
      py::arg("thread"), py::arg("clocks") = py::none(),
      R"(Runs until ``thread`` has returned from the subroutine it is in (a jump to an address
popped from a stack, ``pc := P7``, that takes an entry which was there when finish started) or is
cleared. Stops as step_over does; ValueError at once for a thread with nothing on its stacks
(in no subroutine, it could never finish).)");
}

// ---- Core: history ------------------------------------------------------------------------------

[[noreturn]] void no_history() {
  throw py::value_error("no history kept: turn it on with Core(..., history=True) or history_size");
}

void need_history(const py_core& s) {
  if (!s.recording()) no_history();
}

void go_back_to(py_core& s, uint64_t clock) {
  need_history(s);
  std::string error;
  // go_to returns true on failure and gives the reason in error. The check above comes first so
  // that a core without history gets the message on how to turn it on, and not one about the
  // clock.
  if (s.go_to(clock, error))
    throw py::value_error("cannot go back to clock " + std::to_string(clock) + ": " + error);
}

py::object hit_or_none(py_core& s, bool failed, const dbg_hit& h) {
  // On failure the hit was not filled in and must not be read. On success the core has already
  // moved, so the label and text are made with the symbols it has at the clock it went back to.
  return failed ? py::object(py::none()) : py::cast(make_hit(s.c(), h));
}

const char* HISTORY_DOC = R"(The memory the history may use, in bytes: 0 (the default) keeps
none; ``zarn.DEFAULT_HISTORY`` (256 MiB) holds more than 10**8 clocks. With it on, runs keep a
copy of the whole state every ``history_period`` clocks and every change a script makes (memory,
also through the memoryview, stacks, FIFOs, inputs, events, stimulus, loads and resets) is
recorded with its clock, so that going back gives the core exactly as it was; the oldest clocks
are dropped when it is full. Setting it to 0 drops what was kept.)";

void bind_history(py::class_<py_core>& cls) {
  cls.def_property(
      "history_size", [](const py_core& s) { return s.dbg().history(); },
      [](py_core& s, py::handle v) { s.set_history(to_history(v)); }, HISTORY_DOC);
  cls.def_property_readonly(
      "history_used", [](const py_core& s) { return s.dbg().history_used(); },
      "Bytes the history holds now.");
  cls.def_property_readonly(
      "history_start",
      [](const py_core& s) {
        // oldest returns false when nothing is kept and then t means nothing. A history that
        // reaches back to clock 0 gives 0, so scripts should compare with None and not test for
        // truth.
        uint64_t t = 0;
        return s.dbg().oldest(t) ? py::object(py::int_(t)) : py::object(py::none());
      },
      "The earliest session clock the history reaches back to, or None when it keeps none.");
  cls.def_property(
      "history_period", [](const py_core& s) { return s.dbg().period(); },
      [](py_core& s, py::handle v) {
        // The period must be at least 1, as copies can't be zero clocks apart.
        s.check_idle();
        s.dbg().set_period(static_cast<uint64_t>(to_int_in(v, 1, INT64_MAX, "history_period")));
      },
      "Clocks between two copies of the state (32768): shorter goes back quicker and holds "
      "fewer clocks.");
  cls.def_property_readonly("session_clock", &core_session::session_clock,
                            "Clocks since the Core was made, across loads and resets: the time "
                            "line of the history, of go_to and of every Hit's clock (equal to "
                            "clock until a reset, or a load after the clock moved).");
  cls.def(
      "back",
      [](py_core& s, py::handle clocks, py::handle cycles) {
        if (!clocks.is_none() && !cycles.is_none())
          throw py::type_error("back takes clocks or cycles, not both");
        // With neither argument the step is one clock. Since giving both is refused above, at most
        // one of the two conversions below replaces it.
        uint64_t n = 1;
        if (!clocks.is_none()) n = to_count(clocks, "clocks");
        if (!cycles.is_none()) {
          n = to_count(cycles, "cycles");
          // A cycle is THREADS clocks, one for each thread. Dividing the limit before multiplying
          // keeps the product within 64 bits; a check made after it would see a number that had
          // already wrapped around.
          if (n > UINT64_MAX / THREADS) throw py::value_error("cycles out of range");
          n *= THREADS;
        }
        need_history(s);
        // The clocks are unsigned, so the subtraction below would wrap: 11 clocks back from
        // session clock 10 would ask for clock 2**64 - 1. Going back by exactly the current clock
        // is allowed and asks for clock 0, which the history may or may not still reach.
        if (n > s.session_clock()) {
          throw py::value_error("cannot go back " + std::to_string(n) + " clocks from clock " +
                                std::to_string(s.session_clock()));
        }
        go_back_to(s, s.session_clock() - n);
      },
      py::arg("clocks") = py::none(), py::arg("cycles") = py::none(),
      R"(Goes back ``clocks`` clocks (1 by default) or ``cycles`` cycles: the core is then exactly
as it was at that clock, after the changes made at it. Runs then replay the recorded future (a
change made there replaces it). ValueError beyond the history's reach.)");
  cls.def(
      "go_to",
      [](py_core& s, py::handle clock) {
        const uint64_t t = to_count(clock, "clock");
        // Going forward needs no history, as it is an ordinary run over the difference: from clock
        // 100 to 250 it asks for 150 clocks. The current clock itself also comes here, as a run of
        // 0 clocks, so it works without a history too.
        if (t >= s.session_clock()) {
          core_session::run_req_t q;
          q.clocks = t - s.session_clock();
          // Points are switched off for this run; otherwise the first breakpoint on the way would
          // leave the core short of the clock asked for.
          q.points = false;
          run_session(s, q);
          return;
        }
        go_back_to(s, t);
      },
      py::arg("clock"),
      R"(Puts the core at ``clock`` of the session's time line (``session_clock``): back through
the history, or forward by a run that passes every point.)");
  cls.def(
      "back_to_hit",
      [](py_core& s, py::handle point) {
        need_history(s);
        dbg_hit h;
        std::string error;
        if (point.is_none()) {
          // Raised as an error because nothing could ever be found, whereas None means that points
          // were looked for and the history holds no hit of them.
          if (!s.dbg().any_enabled()) throw py::value_error("no breakpoint or watchpoint enabled");
          // The search is run as an argument and fills h, which hit_or_none takes by reference, so
          // the hit is complete by the time the function body reads it whatever the order of the
          // arguments.
          return hit_or_none(s, s.reverse(h, error), h);
        }
        uint32_t id = 0;
        if (py::isinstance<point_view>(point)) {
          id = point.cast<const point_view&>().id;
        } else {
          if (PyBool_Check(point.ptr())) throw py::type_error("point must be a Point or an int");
          // 0 passes the range check, but points are numbered from 1, so it is refused by the
          // lookup below along with numbers that were deleted.
          id = static_cast<uint32_t>(to_int_in(point, 0, UINT32_MAX, "point"));
        }
        if (s.dbg().point(id) == nullptr) throw py::value_error("no point " + std::to_string(id));
        // This overload searches for one point by number. any_enabled is not asked on this path,
        // because a disabled point counts too when it is named.
        return hit_or_none(s, s.reverse(id, h, error), h);
      },
      py::arg("point") = py::none(),
      R"(Goes back to the latest earlier clock at which an enabled point hit and returns that
Hit (skip counts do not apply); None, with the core where it was, when the history holds none.
With ``point`` (a Point or its number) only that point's hits count, enabled or not.)");
  cls.def(
      "back_step",
      [](py_core& s, py::handle thread) {
        const uint32_t t = thread_arg(thread);
        need_history(s);
        std::string error;
        // true means that nothing was found and the core has not moved. Otherwise it stands at the
        // new clock, which is why the session clock is read after the call.
        if (s.back_step(t, error)) return py::object(py::none());
        return py::object(py::int_(s.session_clock()));
      },
      py::arg("thread"),
      R"(Goes back to the latest earlier clock at which ``thread`` was about to execute an
instruction (where a step of it stops) and returns that session clock; None, with the core where
it was, when the history holds none.)");
  cls.def(
      "back_finish",
      [](py_core& s, py::handle thread) {
        const uint32_t t = thread_arg(thread);
        need_history(s);
        std::string error;
        if (!s.back_finish(t, error)) return py::object(py::int_(s.session_clock()));
        // Two of the failures are about the thread and not about the reach of the history, and
        // they are told apart by the library's exact texts. If one of these changed there, the
        // case would fall through to None, as if the call lay too far back.
        if (error == "not in a subroutine" || error == "thread halted")
          throw py::value_error("thread " + std::to_string(t) + ": " + error);
        return py::object(py::none());
      },
      py::arg("thread"),
      R"(Goes back to where the subroutine ``thread`` is in was called, as its call chain
(``threads[t].frames``) sees it: the clock at which the thread was about to execute the call (for
an interrupt's frame, the instruction before it) and returns that session clock. ValueError for
a thread in no subroutine or halted, as finish; None, with the core where it was, when the call
lies before the history's reach.)");
  cls.def(
      "back_to_write",
      [](py_core& s, py::handle address) {
        std::string where;
        // The address is resolved before the history is checked and before the core moves, so a
        // name means what it does in the program loaded now. where is needed only for the call.
        const uint32_t a = to_address(s.c(), address, MEM_DEPTH, where);
        need_history(s);
        dbg_hit h;
        std::string error;
        const bool failed = s.last_write(a, h, error);
        return hit_or_none(s, failed, h);
      },
      py::arg("address"),
      R"(Goes back to the latest earlier clock at which the byte at ``address`` was written, by a
thread or from outside, and returns the write as a Hit (``thread`` None for a write from
outside); None, with the core where it was, when the history holds none.)");
}

}  // namespace

hit_t make_hit(const core& core_i, const dbg_hit& hit_i) {
  hit_t out;
  out.h = hit_i;
  const symbol_table& syms = core_i.main_mem.symbols;
  // A write from outside has no thread, so its pc means nothing and the label stays empty. The
  // mask keeps the pc within the range of instruction addresses before it is looked up.
  if (hit_i.thread >= 0) out.label = syms.addr_text(hit_i.pc & PC_MSK);
  out.text = hit_text(hit_i, syms);
  if (hit_i.kind == point_kind::race) {
    out.read_label = syms.addr_text(hit_i.race_read.pc);
    out.other_label = syms.addr_text(hit_i.race_other.pc);
  }
  // The number and ": " in front are cut off, since 0 is no point's number: a line starting with
  // "0: " would begin right after it. This is the case for back_to_write, and Hit.point gives None
  // for the same 0.
  if (hit_i.id == 0) out.text = out.text.substr(out.text.find(": ") + 2);  // no point's hit
  return out;
}

void bind_debug(py::module_& m) {
  m.attr("DEFAULT_HISTORY") = debugger::DEFAULT_HISTORY;
  bind_point(m);
  bind_hit(m);
  // Core must have been registered in the module before this is called: the class is fetched from
  // there by name and given more methods, not defined again. The borrow takes a reference of its
  // own and does not check the type.
  py::class_<py_core> cls = py::reinterpret_borrow<py::class_<py_core>>(m.attr("Core"));
  bind_points(cls);
  bind_steps(cls);
  bind_history(cls);
}

}  // namespace zpy

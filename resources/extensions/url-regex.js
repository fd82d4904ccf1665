// Regular expressions in the syntax event url filters use (urlMatches,
// originAndPathMatches), matched in time linear in the address: the pattern
// becomes a program of character tests that runs all its threads in step over
// the text, never backtracking. What such a matcher cannot do, backreferences
// and lookaround, is refused when the pattern is read. Returns the function
// that reads a pattern into an object with `test(text)`, or throws a
// SyntaxError.
(function () {
  "use strict";
  const maxRepeat = 1000;
  const maxProgram = 20000;

  const fail = (pattern, why) => {
    throw new SyntaxError("Invalid url filter pattern " + JSON.stringify(pattern) + ": " + why + ".");
  };
  const code = (ch) => ch.charCodeAt(0);
  const isWordCode = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
  const isSpaceCode = (c) => c === 32 || (c >= 9 && c <= 13);
  const named = {
    d: (c) => c >= 48 && c <= 57,
    w: isWordCode,
    s: (c) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13,
  };
  const posix = {
    alnum: (c) => named.d(c) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122),
    alpha: (c) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122),
    ascii: (c) => c <= 0x7f,
    blank: (c) => c === 32 || c === 9,
    cntrl: (c) => c < 32 || c === 0x7f,
    digit: named.d,
    graph: (c) => c > 32 && c < 0x7f,
    lower: (c) => c >= 97 && c <= 122,
    print: (c) => c >= 32 && c < 0x7f,
    punct: (c) => c > 32 && c < 0x7f && !isWordCode(c) || c === 95,
    space: isSpaceCode,
    upper: (c) => c >= 65 && c <= 90,
    word: isWordCode,
    xdigit: (c) => named.d(c) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102),
  };
  const otherCase = (c) => {
    const ch = String.fromCharCode(c);
    const lower = ch.toLowerCase(), upper = ch.toUpperCase();
    return [lower.length === 1 ? code(lower) : c, upper.length === 1 ? code(upper) : c];
  };

  // Reads the pattern into a tree: {set}, {assert}, {cat}, {alt}, {repeat}.
  function parse(pattern) {
    let at = 0;
    const peek = () => pattern[at];
    const more = () => at < pattern.length;

    function caseless(test, flags) {
      if (!flags.i) return test;
      return (c) => test(c) || otherCase(c).some(test);
    }
    function hex(digits) {
      if (!/^[0-9a-fA-F]{1,6}$/.test(digits)) fail(pattern, "bad hexadecimal escape");
      return parseInt(digits, 16);
    }
    // An escape after "\": a character code or a class test; assertions only outside classes.
    function escape(inClass) {
      if (!more()) fail(pattern, "trailing backslash");
      const ch = pattern[at++];
      const lower = ch.toLowerCase();
      if (named[lower]) {
        const test = named[lower];
        return { test: ch === lower ? test : (c) => !test(c) };
      }
      if (!inClass && "bBAz".includes(ch)) return { assert: ch };
      const controls = { n: 10, t: 9, r: 13, f: 12, v: 11, a: 7 };
      if (ch in controls) return { code: controls[ch] };
      if (ch === "x") {
        if (peek() === "{") {
          const end = pattern.indexOf("}", at);
          if (end < 0) fail(pattern, "bad hexadecimal escape");
          const value = hex(pattern.slice(at + 1, end));
          at = end + 1;
          return { code: value };
        }
        const value = hex(pattern.slice(at, at + 2).length === 2 ? pattern.slice(at, at + 2) : "");
        at += 2;
        return { code: value };
      }
      if (/[0-9]/.test(ch)) fail(pattern, "backreferences are not supported");
      if (/[A-Za-z]/.test(ch)) fail(pattern, "unknown escape \\" + ch);
      return { code: code(ch) };
    }
    function charClass(flags) {
      at++; // [
      let negated = false;
      if (peek() === "^") {
        negated = true;
        at++;
      }
      const tests = [];
      let first = true;
      while (more() && (peek() !== "]" || first)) {
        first = false;
        if (pattern.startsWith("[:", at)) {
          const end = pattern.indexOf(":]", at + 2);
          let name = end < 0 ? "" : pattern.slice(at + 2, end);
          const negatedName = name.startsWith("^");
          if (negatedName) name = name.slice(1);
          if (posix[name]) {
            const test = posix[name];
            tests.push(negatedName ? (c) => !test(c) : test);
            at = end + 2;
            continue;
          }
        }
        const item = peek() === "\\" ? (at++, escape(true)) : { code: code(pattern[at++]) };
        if (item.test) {
          tests.push(item.test);
          continue;
        }
        let high = item.code;
        if (peek() === "-" && pattern[at + 1] !== "]" && at + 1 < pattern.length) {
          at++;
          const end = peek() === "\\" ? (at++, escape(true)) : { code: code(pattern[at++]) };
          if (end.test || end.code < item.code) fail(pattern, "bad character class range");
          high = end.code;
        }
        const low = item.code;
        tests.push((c) => c >= low && c <= high);
      }
      if (!more()) fail(pattern, "missing ]");
      at++; // ]
      const any = caseless((c) => tests.some((test) => test(c)), flags);
      return { set: negated ? (c) => !any(c) : any };
    }
    function atom(flags) {
      const ch = peek();
      if (ch === "(") return group(flags);
      if (ch === "[") return charClass(flags);
      at++;
      if (ch === ".") return { set: flags.s ? () => true : (c) => c !== 10 };
      if (ch === "^") return { assert: flags.m ? "^m" : "A" };
      if (ch === "$") return { assert: flags.m ? "$m" : "z" };
      if (ch === "\\") {
        if (peek() === "Q") {
          const end = pattern.indexOf("\\E", at + 1);
          const text = pattern.slice(at + 1, end < 0 ? undefined : end);
          at = end < 0 ? pattern.length : end + 2;
          return { quoted: Array.from(text, (each) => literal(code(each), flags)) };
        }
        if (peek() === "C") {
          at++;
          return { set: () => true };
        }
        const item = escape(false);
        if (item.assert) return { assert: item.assert };
        if (item.test) return { set: item.test };
        return literal(item.code, flags);
      }
      if ("*+?".includes(ch)) fail(pattern, "missing argument to repetition operator " + ch);
      if (ch === ")") fail(pattern, "unexpected )");
      return literal(code(ch), flags);
    }
    function literal(value, flags) {
      return { set: caseless((c) => c === value, flags) };
    }
    function readFlags(text, flags) {
      const result = Object.assign({}, flags);
      let on = true;
      for (const ch of text) {
        if (ch === "-" && on) on = false;
        else if ("imsU".includes(ch)) result[ch] = on;
        else fail(pattern, "bad flags (?" + text);
      }
      return result;
    }
    function group(flags) {
      at++; // (
      if (peek() === "?") {
        const rest = pattern.slice(at + 1);
        if (/^(=|!|<=|<!|P=|P>)/.test(rest)) fail(pattern, "lookaround and backreferences are not supported");
        const name = /^(P?<[A-Za-z_][A-Za-z0-9_]*>)/.exec(rest);
        if (name) {
          at += 1 + name[1].length;
        } else {
          const settings = /^([a-zA-Z-]*)([:)])/.exec(rest);
          if (!settings) fail(pattern, "bad group");
          const changed = readFlags(settings[1], flags);
          at += 1 + settings[0].length;
          // "(?i)" changes the flags of the rest of the enclosing group.
          if (settings[2] === ")") return { flags: changed };
          flags = changed;
        }
      }
      const inner = alternation(flags);
      if (peek() !== ")") fail(pattern, "missing )");
      at++;
      return inner;
    }
    function repetition(flags) {
      let node = atom(flags);
      if (node.flags) return node;
      // Quoted text is a run of single characters: a repetition after it takes the last one only.
      let before = [];
      if (node.quoted) {
        if (!node.quoted.length) return { cat: [] };
        before = node.quoted.slice(0, -1);
        node = node.quoted[node.quoted.length - 1];
      }
      const done = () => (before.length ? { cat: [...before, node] } : node);
      for (;;) {
        const ch = peek();
        let min, max;
        if (ch === "*" || ch === "+" || ch === "?") {
          at++;
          [min, max] = ch === "*" ? [0, -1] : ch === "+" ? [1, -1] : [0, 1];
        } else if (ch === "{") {
          const counted = /^\{(\d+)(,(\d*))?\}/.exec(pattern.slice(at));
          if (!counted) return done(); // a literal "{"
          at += counted[0].length;
          min = Number(counted[1]);
          max = counted[2] === undefined ? min : counted[3] === "" ? -1 : Number(counted[3]);
          if (min > maxRepeat || max > maxRepeat || (max >= 0 && max < min)) fail(pattern, "bad repetition count");
        } else {
          return done();
        }
        if (peek() === "?") at++; // lazy: the same for whether anything matches
        if (more() && "*+?".includes(peek())) fail(pattern, "bad repetition operator");
        node = { repeat: node, min, max };
      }
    }
    function concatenation(flags) {
      const items = [];
      while (more() && peek() !== "|" && peek() !== ")") {
        const item = repetition(flags);
        if (item.flags) flags = item.flags;
        else items.push(item);
      }
      return { cat: items, flags };
    }
    function alternation(flags) {
      const choices = [];
      for (;;) {
        const branch = concatenation(flags);
        choices.push({ cat: branch.cat });
        // Flags set in one branch hold on in the next, as in RE2.
        flags = branch.flags;
        if (peek() !== "|") break;
        at++;
      }
      return choices.length === 1 ? choices[0] : { alt: choices };
    }

    const tree = alternation({ i: false, s: false, m: false, U: false });
    if (more()) fail(pattern, "unexpected )");
    return tree;
  }

  // Instructions: {set}, {assert}, {split: [a, b]}, {jump}, {match}.
  function compile(pattern, tree) {
    const program = [];
    const emit = (instruction) => {
      if (program.length >= maxProgram) fail(pattern, "pattern too large");
      program.push(instruction);
      return program.length - 1;
    };
    function add(node) {
      if (node.set) emit({ set: node.set });
      else if (node.assert) emit({ assert: node.assert });
      else if (node.cat) node.cat.forEach(add);
      else if (node.alt) {
        const jumps = [];
        node.alt.forEach((choice, index) => {
          if (index === node.alt.length - 1) return add(choice);
          const split = emit({ split: [0, 0] });
          program[split].split[0] = program.length;
          add(choice);
          jumps.push(emit({ jump: 0 }));
          program[split].split[1] = program.length;
        });
        for (const jump of jumps) program[jump].jump = program.length;
      } else if (node.repeat) {
        for (let i = 0; i < node.min; i++) add(node.repeat);
        if (node.max < 0) {
          const split = emit({ split: [0, 0] });
          program[split].split[0] = program.length;
          add(node.repeat);
          emit({ jump: split });
          program[split].split[1] = program.length;
        } else {
          const splits = [];
          for (let i = node.min; i < node.max; i++) {
            const split = emit({ split: [0, 0] });
            program[split].split[0] = program.length;
            splits.push(split);
            add(node.repeat);
          }
          for (const split of splits) program[split].split[1] = program.length;
        }
      }
    }
    add(tree);
    emit({ match: true });
    return program;
  }

  function holds(kind, text, at) {
    const before = at > 0 ? text.charCodeAt(at - 1) : -1;
    const after = at < text.length ? text.charCodeAt(at) : -1;
    switch (kind) {
      case "A": return at === 0;
      case "z": return at === text.length;
      case "^m": return at === 0 || before === 10;
      case "$m": return at === text.length || after === 10;
      case "b": return isWordCode(before) !== isWordCode(after);
      case "B": return isWordCode(before) === isWordCode(after);
    }
    return false;
  }

  // Whether the program matches anywhere in the text: every thread advances
  // one character at a time, each instruction at most once per position.
  function search(program, text) {
    const seen = new Int32Array(program.length).fill(-1);
    const stack = [];
    // Follows jumps, splits and assertions from `start`; gathers the character
    // tests reached into `list`. True when the match is reached.
    function follow(list, start, at) {
      stack.push(start);
      while (stack.length) {
        const pc = stack.pop();
        if (seen[pc] === at) continue;
        seen[pc] = at;
        const instruction = program[pc];
        if (instruction.match) {
          stack.length = 0;
          return true;
        }
        if (instruction.jump !== undefined) stack.push(instruction.jump);
        else if (instruction.split) stack.push(instruction.split[1], instruction.split[0]);
        else if (instruction.assert) {
          if (holds(instruction.assert, text, at)) stack.push(pc + 1);
        } else list.push(pc);
      }
      return false;
    }
    let current = [];
    if (follow(current, 0, 0)) return true;
    for (let at = 0; at < text.length; at++) {
      const c = text.charCodeAt(at);
      const next = [];
      for (const pc of current)
        if (program[pc].set(c) && follow(next, pc + 1, at + 1)) return true;
      if (follow(next, 0, at + 1)) return true;
      current = next;
    }
    return false;
  }

  return function urlRegExp(pattern) {
    if (typeof pattern !== "string") fail(String(pattern), "not a string");
    const program = compile(pattern, parse(pattern));
    return { test: (text) => search(program, String(text)) };
  };
})

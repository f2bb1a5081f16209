// The names of the host's numbers (element kinds, mouse area types, cursors,
// image flags), as the server sends them with the panel: the page keeps no
// copy of the host's numbers.

let names = { element_kinds: {}, area_types: {}, cursors: {}, image_flags: {} };

export function takeHostNames(panel) {
  names = panel.host || names;
}

export const elementKind = (kind) => names.element_kinds[kind];
export const areaType = (type) => names.area_types[type];
export const cursorName = (cursor) => names.cursors[cursor];
// The flags set in a number, by name; what the server names not, in hex.
export function flagNames(flags) {
  const out = [];
  let rest = flags >>> 0;
  for (const [bit, name] of Object.entries(names.image_flags)) {
    if (rest & Number(bit)) out.push(name);
    rest &= ~Number(bit);
  }
  if (rest) out.push(`0x${rest.toString(16)}`);
  return out.join(' ');
}

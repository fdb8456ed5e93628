// The page's address as it is at the moment it is written: the query part of the hash router's
// address ("#/discover?q=x&loader=fabric"). A change of the address starts from these, never from
// the address of an earlier render, so a write that waited (the search box's pause) keeps what was
// picked meanwhile.

// The query of a hash address ("#/path?a=1"): empty when it has none.
export function hashQuery(hash: string): URLSearchParams {
  const at = hash.indexOf("?");
  return new URLSearchParams(at < 0 ? "" : hash.slice(at + 1));
}

// One value set, or removed when it is empty, null or its default.
export function withParam(params: URLSearchParams, key: string, value: string | null, fallback: string | null = null): URLSearchParams {
  const p = new URLSearchParams(params);
  if (value === null || value === fallback || value === "") p.delete(key);
  else p.set(key, value);
  return p;
}

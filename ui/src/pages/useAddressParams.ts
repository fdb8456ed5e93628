// The query of the page's address, and the one way the pages write it: each change is made to the
// address as it is when it is written (see stores/address.ts), replacing the entry.
import { useCallback } from "react";
import { useSearchParams } from "react-router-dom";
import { hashQuery } from "../stores/address";

export type AddressEdit = (current: URLSearchParams) => URLSearchParams;

export function useAddressParams(): [URLSearchParams, (edit: AddressEdit) => void] {
  const [params, setParams] = useSearchParams();
  const write = useCallback((edit: AddressEdit) => setParams(edit(hashQuery(window.location.hash)), { replace: true }), [setParams]);
  return [params, write];
}

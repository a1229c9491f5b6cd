// The principal components of a Brownian path at given times (principal_components.cpp), and the
// symmetric tridiagonal eigensolver they rest on.
#pragma once

#include <cstdint>
#include <vector>

namespace sobol::internal {

// The eigenvalues of the symmetric tridiagonal matrix with `diagonal` d_0 .. d_{n-1} and
// `offDiagonal` e_0 .. e_{n-2} (T(i, i+1) = T(i+1, i) = e_i), in place of `diagonal`, in no
// particular order, and its orthonormal eigenvectors: vectors[k * n + i] is component i of the
// eigenvector of the eigenvalue left in diagonal[k]. The implicit QL method with Wilkinson's
// shift, plane rotations applied to the rows of `vectors` (the identity on entry). Throws
// std::runtime_error if an eigenvalue takes more than 60 iterations (it has not been seen to).
void tridiagonalEigen(std::vector<double>& diagonal, std::vector<double> offDiagonal,
                      std::vector<double>& vectors);

// The eigenvalues of the covariance min(t_i, t_j) of W(t_1), ..., W(t_m), largest first, and
// the eigenvectors, unit length, each with its first component positive: vectors[k * m + j] is
// component j of the k-th. The covariance's inverse is tridiagonal (the path is Markov:
// 1/dt_j + 1/dt_{j+1} on the diagonal, -1/dt_{j+1} beside it, dt_j = t_j - t_{j-1}, t_0 = 0), so
// its eigenvectors come from tridiagonalEigen; each eigenvalue is then the Rayleigh quotient of
// its vector on the covariance itself (applied in O(m) by prefix sums), accurate where the
// inverse's small eigenvalues are not. Times as BrownianBridge requires them.
struct PrincipalComponents {
    std::vector<double> values;
    std::vector<double> vectors;
};
PrincipalComponents brownianPrincipalComponents(const std::vector<double>& times);

}  // namespace sobol::internal
